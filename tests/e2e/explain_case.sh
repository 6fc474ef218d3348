#!/usr/bin/env bash
# Runs avx_explain on an emulated processor and checks its JSON: the causes,
# x86-64-v3's missing features, every level's "supported" against the
# dynamic loader's own verdict on the same model under the same
# environment, x86-64-v3's "runs" against the AVX2 probe, and every level
# feature's probe answered (ran or refused, never none); that the
# emulated model answered (its brand, and the user-mode emulator named);
# then that the text names the same causes and fits 80 columns.
#   explain_case.sh BINARY CPU_MODEL "CAUSES" "V3_MISSING" [VARIABLE=value ...]
# The runner comes from AVX_REPORT_RUNNER (see runner.sh): qemu-x86_64, or
# Wine inside it. The loader's verdict comes from the 64-bit loader under
# qemu-x86_64 -cpu MODEL.
set -u
source "$(dirname "$0")/../shell/runner.sh"
binary=$1 model=$2 causes=$3 missing=$4
shift 4
require_runner
require_tool python3 python3
unset_override_variables
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -eq 0 ] || export "${@?}"

run_on_model "$model" "$binary" --json >"$work/json" 2>"$work/err"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: --json exits $status: $(cat "$work/err")" >&2; exit 1; }
run_on_model "$model" "$binary" >"$work/text" 2>>"$work/err" ||
  { echo "FAIL: the text run exits non-zero" >&2; exit 1; }
loader=/lib64/ld-linux-x86-64.so.2
[ -x "$loader" ] || missing_tool "$loader" libc6
qemu-x86_64 -cpu "$model" "$loader" --help >"$work/loader" 2>/dev/null
# The host's brand, which the emulated model's must not be.
sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1 >"$work/host_brand"

python3 - "$(dirname "$0")" "$work/json" "$work/text" "$work/loader" "$causes" "$missing" "$model" "$#" \
  "$(tr -d '\r' <"$work/host_brand" 2>/dev/null)" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[1])
from loader_levels import differences
json_path, text_path, loader_path, causes, missing, model, overrides, host_brand = sys.argv[2:]
overrides = int(overrides)
with open(json_path, encoding="utf-8") as json_file:
    answer = json.load(json_file)
failures = []
if answer["causes"] != causes.split():
    failures.append(f"causes {answer['causes']}, expected {causes.split()}")
want_missing = [] if missing == "-" else missing.split()
if answer["levels"]["x86-64-v3"]["missing"] != want_missing:
    failures.append(f"x86-64-v3 misses {answer['levels']['x86-64-v3']['missing']}, expected {want_missing}")
failures += differences(answer, open(loader_path, encoding="utf-8").read())
features = answer["features"]
if answer["levels"]["x86-64-v3"]["runs"] and not features["AVX2"]["runs"]:
    failures.append("x86-64-v3 runs without AVX2 running")
# Every feature of a level has a probe in a 64-bit program: it ran or it
# was refused, whatever the model does with it (LZCNT runs as BSR where the
# model lacks it: refused).
for name, feature in features.items():
    if feature["level"] is not None and feature["runs"] is None:
        failures.append(f"{name}: its probe neither ran nor was refused")
# Where the model has an expected report, the JSON's answers are the report's.
expected_report = os.path.join(sys.argv[1], "expected", model + ".txt")
if os.path.exists(expected_report) and not overrides:
    lines = open(expected_report, encoding="utf-8").read().splitlines()
    leaf = [int(line.split(": ")[1]) for line in lines if line.startswith("Maximum leaf: ")]
    samples = [line for line in lines if line.startswith("AVX2 YUV conversion complete")]
    want = {"max_leaf": leaf[0], "u": None, "v": None}
    if samples:
        want["u"], want["v"] = (int(word.strip(",")) for word in samples[0].split()[6::3])
    got = {key: answer["report"][key] for key in want}
    if got != want:
        failures.append(f"the report's answers {got}, the report's own {want}")
# The emulated model answered, not the host.
if answer["hypervisor"]["signature"] != "TCGTCGTCGTCG" or answer["processor"]["brand"] == host_brand:
    failures.append(f"the host answered: {answer['hypervisor']}, brand {answer['processor']['brand']!r}")
if answer["os"]["system"] == "Linux" and answer["hypervisor"]["name"] != "QEMU's user-mode emulator":
    failures.append(f"the emulator is not named: {answer['hypervisor']['name']!r}")
text = open(text_path, encoding="utf-8", errors="replace").read()
for cause in answer["causes"]:
    if f"[{cause}]" not in text:
        failures.append(f"the text does not name {cause}")
for number, line in enumerate(text.replace("\r", "").splitlines(), 1):
    if len(line) > 80:
        failures.append(f"text line {number} has {len(line)} columns: {line}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
