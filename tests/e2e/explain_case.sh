#!/usr/bin/env bash
# Runs avx_explain on an emulated processor and checks its JSON: the causes,
# x86-64-v3's missing features, every level's "supported" against the
# dynamic loader's own verdict on the same model, and x86-64-v3's "runs"
# against the AVX2 probe; then that the text names the same causes.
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

python3 - "$(dirname "$0")" "$work/json" "$work/text" "$work/loader" "$causes" "$missing" "$model" "$#" <<'PY'
import json, os, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[1])
from loader_levels import differences
json_path, text_path, loader_path, causes, missing, model, overrides = sys.argv[2:]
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
text = open(text_path, encoding="utf-8", errors="replace").read()
for cause in answer["causes"]:
    if f"[{cause}]" not in text:
        failures.append(f"the text does not name {cause}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
