#!/usr/bin/env bash
# avx_explain's formats for where operators look:   explain_formats.sh CASE BINARY
#   env         --format env: the loader's own level natively (ld.so --help),
#               x86-64-v2 on an emulated Nehalem and v1 on qemu64, each line
#               NAME=value that a shell under set -u can source
#   prometheus  --format prometheus, natively and on an emulated Haswell
#               without AVX: promtool accepts it; the level is the JSON's;
#               every flag label is the feature's /proc/cpuinfo name; each
#               feature's claimed, enabled and runs are the JSON's, 0 where
#               it says false, no sample where it says null
#   nfd         --format nfd: NFD's feature file rules (its documentation:
#               name=value lines, names and values as Kubernetes labels, the
#               expiry directive first, under 64 KiB), the expiry ahead by
#               the default or by --expiry
#   usage       an unknown format, and one that does not describe a program:
#               status 2 and a message
#   whole       a reader polling the --output file while it is rewritten
#               again and again only ever sees a whole one; no temporary file
#               is left; the file is 0644 whatever the umask
#   unwritable  --output where no file can be made (no folder, a file in
#               the way, /proc) or written (a full file system): status 3,
#               a message naming the file, the old file kept whole and no
#               temporary left
case_name=$1 binary=$2
here=$(dirname "$0")
source "$here/../shell/runner.sh"
require_runner
unset_override_variables
require_tool python3 python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

case $case_name in
  unwritable)
    touch "$work/a-file"
    for target in /nonexistent-folder/avx-report "$work/a-file/avx-report" /proc/self/avx-report; do
      run_here "$binary" --format env --output "$target" 2>"$work/err"
      status=$?
      [ $status -eq 3 ] || fail "--output $target: status $status, expected 3"
      grep -q "^avx_explain: --output: cannot write in the folder of $target: " "$work/err" ||
        fail "--output $target says: $(cat "$work/err")"
    done
    require_tool unshare util-linux
    [ "$(id -u)" -eq 0 ] || skip_test "a full file system of its own needs root"
    full=$work/full
    mkdir "$full"
    # A tmpfs of two pages, mounted where only this test sees it: the old
    # file takes one, the filler the other.
    source "$here/../shell/mount_namespace.sh"
    # shellcheck disable=SC2119 # no unshare arguments of its own
    propagation=$(private_propagation) || fail "cannot mount a tmpfs that only this test sees"
    # shellcheck disable=SC2016 # expanded by the inner shell
    unshare --mount --propagation "$propagation" sh -c '
      mount -t tmpfs -o size=8k tmpfs "$1" || exit 99
      echo old >"$1/answer.json"
      head -c 8192 /dev/zero >"$1/filler" 2>/dev/null
      "$2" --json --output "$1/answer.json" 2>"$1/../err"
      echo "status $?" >"$1/../status"
      ls -A "$1" >"$1/../left"
      cat "$1/answer.json" >"$1/../kept"' full "$full" "$binary" ||
      fail "cannot mount a small tmpfs: status $?"
    grep -qx "status 3" "$work/status" || fail "--output on a full file system: $(cat "$work/status")"
    grep -q "^avx_explain: .*answer.json.*No space left on device" "$work/err" ||
      fail "--output on a full file system says: $(cat "$work/err")"
    [ "$(cat "$work/kept")" = old ] || fail "the old file was not kept whole: $(head -c 200 "$work/kept")"
    [ "$(cat "$work/left")" = $'answer.json\nfiller' ] || fail "left on the full file system: $(cat "$work/left")"
    ;;
  env)
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    level=$("$loader" --help | python3 -c "import sys; sys.path.insert(0, '$here'); sys.dont_write_bytecode = True
from loader_levels import highest_level; print(highest_level(sys.stdin.read())[-1])")
    run_here "$binary" --format env >"$work/native" || fail "--format env: status $?"
    platform=linux/amd64/v$level
    [ "$level" = 1 ] && platform=linux/amd64
    printf 'X86_64_LEVEL=%s\nGOAMD64=v%s\nOCI_PLATFORM=%s\n' "$level" "$level" "$platform" >"$work/want"
    diff -u --label "the loader's level" --label "--format env" "$work/want" "$work/native" || exit 1
    while IFS='|' read -r model lines; do
      run_on_model "$model" "$binary" --format env >"$work/model" || fail "$model: status $?"
      [ "$(tr '\n' ' ' <"$work/model")" = "$lines" ] ||
        fail "$model: $(cat "$work/model"), expected $lines"
    done <<'TABLE'
Nehalem|X86_64_LEVEL=2 GOAMD64=v2 OCI_PLATFORM=linux/amd64/v2 
qemu64,+popcnt,+ssse3,+sse4.1,+sse4.2|X86_64_LEVEL=2 GOAMD64=v2 OCI_PLATFORM=linux/amd64/v2 
qemu64|X86_64_LEVEL=1 GOAMD64=v1 OCI_PLATFORM=linux/amd64 
TABLE
    # Sourced as CI jobs do, under set -u, and appended to an environment file.
    # shellcheck disable=SC1091 # written by the test above
    (set -eu; . "$work/native"; [ "$GOAMD64" = "v$level" ] && [ "$OCI_PLATFORM" = "$platform" ]) ||
      fail "the lines cannot be sourced under set -u"
    ;;
  prometheus)
    require_tool promtool prometheus
    run_at() {  # run_at native|MODEL ARGUMENT...
      local where=$1
      shift
      if [ "$where" = native ]; then run_here "$binary" "$@"; else run_on_model "$where" "$binary" "$@"; fi
    }
    for where in native Haswell,-avx; do
      run_at "$where" --format prometheus >"$work/metrics" 2>"$work/err" ||
        fail "$where: --format prometheus: status $?: $(cat "$work/err")"
      promtool check metrics <"$work/metrics" || fail "$where: promtool refuses the textfile"
      run_at "$where" --json >"$work/json" 2>"$work/err" ||
        fail "$where: --json: status $?: $(cat "$work/err")"
      python3 - "$work/metrics" "$work/json" "$where" <<'PY' || exit 1
import json, re, sys
metrics = open(sys.argv[1]).read().splitlines()
answer = json.load(open(sys.argv[2]))
failures = []
supported = [int(name[-1]) for name, level in answer["levels"].items() if level["supported"]]
if f"avx_report_x86_64_level {max(supported, default=0)}" not in metrics:
    failures.append(f"the level is not the JSON's {max(supported, default=0)}")
for name, feature in answer["features"].items():
    if feature["linux"] is None:
        continue
    for fact in ("claimed", "enabled", "runs"):
        sample = f'avx_report_feature_{fact}{{flag="{feature["linux"]}"}}'
        if feature[fact] is None:
            if any(line.startswith(sample) for line in metrics):
                failures.append(f"{name}: {sample}, where the JSON's {fact} is null")
        elif f"{sample} {int(feature[fact])}" not in metrics:
            failures.append(f"{name}: no {sample} {int(feature[fact])}")
for cause in answer["causes"]:
    if f'avx_report_cause_info{{cause="{cause}"}} 1' not in metrics:
        failures.append(f"no cause_info for {cause}")
if any(re.search(r"\} [0-9]+ [0-9]+$", line) for line in metrics):
    failures.append("a sample carries a timestamp")
for failure in failures:
    print(f"FAIL: {sys.argv[3]}:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    done
    ;;
  nfd)
    for expiry in default 2h; do
      arguments=(--format nfd)
      seconds=$((3 * 24 * 3600))
      if [ "$expiry" != default ]; then
        arguments+=(--expiry "$expiry")
        seconds=7200
      fi
      before=$(date +%s)
      run_here "$binary" "${arguments[@]}" >"$work/features" || fail "${arguments[*]}: status $?"
      after=$(date +%s)
      python3 - "$work/features" "$((before + seconds))" "$((after + seconds))" <<'PY' || exit 1
import datetime, re, sys
text = open(sys.argv[1], "rb").read()
earliest, latest = int(sys.argv[2]), int(sys.argv[3])
failures = []
if len(text) >= 64 * 1024:
    failures.append(f"{len(text)} bytes, beyond NFD's 64 KiB")
lines = text.decode("ascii").splitlines()
directive = re.fullmatch(r"# \+expiry-time=(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)", lines[0])
if not directive:
    failures.append(f"the first line is not the expiry directive: {lines[0]}")
else:
    expiry = datetime.datetime.strptime(directive.group(1), "%Y-%m-%dT%H:%M:%SZ")
    expiry = int(expiry.replace(tzinfo=datetime.timezone.utc).timestamp())
    if not earliest <= expiry <= latest:
        failures.append(f"expires at {expiry}, expected between {earliest} and {latest}")
label = re.compile(r"[A-Za-z0-9]([-A-Za-z0-9_.]*[A-Za-z0-9])?")
names = set()
for line in lines[1:]:
    name, equals, value = line.partition("=")
    if not equals or not label.fullmatch(name) or len(name) > 63:
        failures.append(f"not a label name: {line}")
    if value and (not label.fullmatch(value) or len(value) > 63):
        failures.append(f"not a label value: {line}")
    if name in names:
        failures.append(f"twice: {name}")
    names.add(name)
for wanted in ["avx-report.x86-64-level"] + [f"avx-report.x86-64-v{level}" for level in range(1, 5)]:
    if wanted not in names:
        failures.append(f"no {wanted}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    done
    ;;
  usage)
    while IFS='|' read -r words message; do
      # shellcheck disable=SC2086 # the words are the arguments
      run_here "$binary" $words >"$work/out" 2>"$work/err"
      got=$?
      [ $got -eq 2 ] || fail "$words: status $got, expected 2"
      grep -qF -- "$message" "$work/err" || fail "$words: the message lacks \"$message\": $(cat "$work/err")"
      [ ! -s "$work/out" ] || fail "$words printed $(cat "$work/out")"
    done <<'TABLE'
--format yaml|unknown format 'yaml' (--format takes text, json, prometheus, nfd or env)
--format env --binary /bin/sh|--format prometheus, nfd and env describe this machine
--expiry 3d|--expiry is for --format nfd
--format nfd --expiry soon|--expiry takes a duration such as 72h or 3d
TABLE
    ;;
  whole)
    target=$work/metrics/avx_report.prom
    mkdir "$work/metrics"
    run_here "$binary" --format prometheus >"$work/whole" || fail "--format prometheus: status $?"
    (
      umask 077
      for _ in $(seq 200); do
        run_here "$binary" --format prometheus --output "$target" || exit 1
      done
    ) &
    writer=$!
    python3 - "$target" "$work/whole" "$writer" <<'PY' || { kill "$writer" 2>/dev/null; exit 1; }
import os, sys
target, whole, writer = sys.argv[1], open(sys.argv[2]).read(), int(sys.argv[3])
reads = torn = 0
def writing():
    try:
        with open(f"/proc/{writer}/stat") as stat:
            return stat.read().split()[2] != "Z"
    except OSError:
        return False
while writing():
    try:
        with open(target) as seen:
            text = seen.read()
    except FileNotFoundError:
        continue
    reads += 1
    if text != whole:
        torn += 1
        print(f"FAIL: read {len(text)} bytes that are not the whole file ({len(whole)})", file=sys.stderr)
print(f"{reads} reads while it was rewritten, {torn} not whole")
sys.exit(1 if torn or reads < 20 else 0)
PY
    wait "$writer" || fail "a rewrite failed"
    leftovers=$(find "$work/metrics" -mindepth 1 ! -name avx_report.prom)
    [ -z "$leftovers" ] || fail "left behind: $leftovers"
    mode=$(stat -c %a "$target")
    [ "$mode" = 644 ] || fail "the file is $mode under umask 077, expected 644"
    ;;
  *)
    fail "unknown case $case_name"
    ;;
esac
exit 0
