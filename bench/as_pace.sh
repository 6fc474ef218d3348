#!/usr/bin/env bash
# avx_explain --as against QEMU's user-mode emulator run by hand, on the
# same work: what the tracer and the sandbox add. Each figure is the median
# of hyperfine's runs over interleaved rounds, the ratio the median of the
# rounds' ratios, with its goal.
# - xz -T1 -3 of MEGABYTES (default 16) of text and random bytes made from a
#   fixed seed, under --as x86-64-v3 against qemu-x86_64 -cpu Haswell; the
#   output of both must be the native run's, byte for byte.
# - /bin/true under --as x86-64-v3: the wall time of a start.
# - EXECS (default 200) programs exec'd by a shell loop under --as against as
#   many qemu-x86_64 -cpu Haswell /bin/true started by a native loop; a
#   start that fails ends the loop, and the script, with a failure.
#   as_pace.sh [--megabytes M] [--execs N] [--rounds R] AVX_EXPLAIN
# R (default 5) is the number of rounds, each running the long commands once
# and each start of /bin/true 10 times. Needs hyperfine, qemu-user, xz-utils
# and python3; the sandbox of --as needs root or unprivileged user
# namespaces.
set -u
megabytes=16 execs=200 rounds=5
while [ $# -gt 1 ]; do
  case $1 in
    --megabytes) megabytes=$2 ;;
    --execs) execs=$2 ;;
    --rounds) rounds=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 1 ] || { echo "usage: $0 [--megabytes M] [--execs N] [--rounds R] AVX_EXPLAIN" >&2; exit 2; }
source "$(dirname "$0")/../tests/shell/require_tool.sh"
require_tool hyperfine hyperfine
require_tool qemu-x86_64 qemu-user
require_tool xz xz-utils
require_tool python3 python3
require_tool sha256sum coreutils
# The commands below are hyperfine's, run by its shell: they read the
# files' names from the environment, so that no name needs quoting.
export AS_PACE_EXPLAIN AS_PACE_WORK AS_PACE_EXECS=$execs
AS_PACE_EXPLAIN=$(realpath "$1")
AS_PACE_WORK=$(mktemp -d)
trap 'rm -rf "$AS_PACE_WORK"' EXIT
seed=20270102

# Half text of a vocabulary of 4,096 made-up words, half random bytes, in
# blocks of 8 KiB or so: xz finds matches in the one, none in the other.
python3 - "$AS_PACE_WORK/input" $((megabytes << 20)) "$seed" <<'EOF' ||
import random, sys
path, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
letters = "abcdefghijklmnopqrstuvwxyz"
words = ["".join(rng.choices(letters, k=rng.randint(2, 10))) for _ in range(4096)]
data = bytearray()
while len(data) < size:
    if rng.random() < 0.5:
        data += " ".join(rng.choices(words, k=1400)).encode() + b"\n"
    else:
        data += rng.randbytes(8192)
with open(path, "wb") as out:
    out.write(data[:size])
EOF
  { echo "cannot make the input" >&2; exit 1; }

# median_of ROUNDS RUNS [OPTION...] -- COMMAND...: ROUNDS rounds of hyperfine,
# each running every command RUNS times, the order reversed every other
# round, so that a machine busier for a while weighs on all alike. Writes
# to $AS_PACE_WORK/medians the median time of each command in turn, in
# seconds, one a line, then the median over the rounds of the last
# command's time over the one's before it.
median_of() {
  local rounds=$1 runs=$2 round index options=() commands=()
  shift 2
  while [ "$1" != -- ]; do options+=("$1"); shift; done
  shift
  commands=("$@")
  rm -f "$AS_PACE_WORK"/round.*.json
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 0 ]; then
      commands=()
      for ((index = $#; index >= 1; --index)); do commands+=("${!index}"); done
    else
      commands=("$@")
    fi
    # Its warnings (outliers on a busy machine) only where it fails.
    hyperfine --style none --runs "$runs" "${options[@]}" \
      --export-json "$AS_PACE_WORK/round.$round.json" "${commands[@]}" \
      >/dev/null 2>"$AS_PACE_WORK/hyperfine.err" ||
      { cat "$AS_PACE_WORK/hyperfine.err" >&2; return 1; }
  done
  python3 - "$AS_PACE_WORK" "$rounds" "$@" >"$AS_PACE_WORK/medians" <<'EOF2'
import json, statistics, sys
work, rounds, commands = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {command: [] for command in commands}
ratios = []
for round in range(1, rounds + 1):
    results = json.load(open("%s/round.%d.json" % (work, round)))["results"]
    each = {result["command"]: result for result in results}
    for command in commands:
        times[command] += each[command]["times"]
    ratios.append(each[commands[-1]]["median"] / each[commands[-2]]["median"])
for command in commands:
    print("%.3f" % statistics.median(times[command]))
print("%.2f" % statistics.median(ratios))
EOF2
}
checksum() { sha256sum <"$1" | cut -d ' ' -f 1; }

# shellcheck disable=SC2016 # expanded by hyperfine's shell
xz_command='xz -T1 -3 -c <"$AS_PACE_WORK/input" >"$AS_PACE_WORK/%s.xz"'
# shellcheck disable=SC2059 # the command is the format
median_of "$rounds" 1 -- "$(printf "$xz_command" native)" \
  "qemu-x86_64 -cpu Haswell /usr/bin/$(printf "$xz_command" qemu)" \
  "\"\$AS_PACE_EXPLAIN\" --as x86-64-v3 -- $(printf "$xz_command" as)" ||
  { echo "a run of xz failed" >&2; exit 1; }
{ read -r native_xz; read -r qemu_xz; read -r as_xz; read -r xz_ratio; } <"$AS_PACE_WORK/medians"
native_sum=$(checksum "$AS_PACE_WORK/native.xz")
for run in qemu as; do
  [ "$(checksum "$AS_PACE_WORK/$run.xz")" = "$native_sum" ] ||
    { echo "xz's output under $run is not the native run's" >&2; exit 1; }
done

# shellcheck disable=SC2016 # expanded by hyperfine's shell
median_of "$rounds" 10 --warmup 2 -- 'qemu-x86_64 -cpu Haswell /bin/true' \
  '"$AS_PACE_EXPLAIN" --as x86-64-v3 -- /bin/true' ||
  { echo "a start of /bin/true failed" >&2; exit 1; }
{ read -r qemu_true; read -r as_true; read -r _; } <"$AS_PACE_WORK/medians"

# shellcheck disable=SC2016 # expanded by the loops' own shells
loop='i=0; while [ $i -lt $AS_PACE_EXECS ]; do %s || exit 1; i=$((i+1)); done'
# shellcheck disable=SC2059 # the loop is the format
median_of "$rounds" 1 -- "$(printf "$loop" 'qemu-x86_64 -cpu Haswell /bin/true')" \
  "\"\$AS_PACE_EXPLAIN\" --as x86-64-v3 -- sh -c '$(printf "$loop" /bin/true)'" ||
  { echo "a loop of $execs execs failed" >&2; exit 1; }
{ read -r qemu_execs; read -r as_execs; read -r execs_ratio; } <"$AS_PACE_WORK/medians"

printf 'input                        %d MB of text and random bytes (seed %d)\n' \
  "$megabytes" "$seed"
printf 'xz -T1 -3, native            %8.3f s\n' "$native_xz"
printf '  qemu-x86_64 -cpu Haswell   %8.3f s\n' "$qemu_xz"
printf '  --as x86-64-v3             %8.3f s: %sx of qemu-x86_64 (goal within 1.25x)\n' \
  "$as_xz" "$xz_ratio"
printf '  output                     the native run'\''s under both (sha256 %.16s...)\n' \
  "$native_sum"
printf '/bin/true, --as x86-64-v3    %8.3f s (goal within 1 s); qemu-x86_64 alone %.3f s\n' \
  "$as_true" "$qemu_true"
printf '%d execs, a native loop of qemu-x86_64 -cpu Haswell /bin/true\n' "$execs"
printf '                             %8.3f s\n' "$qemu_execs"
printf '  a loop of /bin/true, --as  %8.3f s: %sx (goal within 1.5x)\n' "$as_execs" \
  "$execs_ratio"
