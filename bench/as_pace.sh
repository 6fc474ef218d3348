#!/usr/bin/env bash
# avx_explain --as against QEMU's user-mode emulator run by hand, on the
# same work: what the tracer and the sandbox add. Each figure is the median
# of hyperfine's runs, with its ratio and its goal.
# - xz -T1 -3 of MEGABYTES (default 16) of text and random bytes made from a
#   fixed seed, under --as x86-64-v3 against qemu-x86_64 -cpu Haswell; the
#   output of both must be the native run's, byte for byte.
# - /bin/true under --as x86-64-v3: the wall time of a start.
# - EXECS (default 200) programs exec'd by a shell loop under --as against as
#   many qemu-x86_64 -cpu Haswell /bin/true started by a native loop; a
#   start that fails ends the loop, and the script, with a failure.
#   as_pace.sh [--megabytes M] [--execs N] [--rounds R] AVX_EXPLAIN
# R (default 5) is the number of runs of each long command; starts of
# /bin/true are timed 10 R times. Needs hyperfine, qemu-user, xz-utils and
# python3; the sandbox of --as needs root or unprivileged user namespaces.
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

# median_of RUNS [OPTION...] COMMAND...: hyperfine's median of each command
# in turn, in seconds, one a line in $AS_PACE_WORK/medians.
median_of() {
  local runs=$1
  shift
  hyperfine --style none --runs "$runs" --export-json "$AS_PACE_WORK/times.json" "$@" \
    >/dev/null || return 1
  python3 -c 'import json, sys
for result in json.load(open(sys.argv[1]))["results"]:
    print("%.3f" % result["median"])' "$AS_PACE_WORK/times.json" >"$AS_PACE_WORK/medians"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
checksum() { sha256sum <"$1" | cut -d ' ' -f 1; }

# shellcheck disable=SC2016 # expanded by hyperfine's shell
xz_command='xz -T1 -3 -c <"$AS_PACE_WORK/input" >"$AS_PACE_WORK/%s.xz"'
# shellcheck disable=SC2059 # the command is the format
median_of "$rounds" "$(printf "$xz_command" native)" \
  "qemu-x86_64 -cpu Haswell /usr/bin/$(printf "$xz_command" qemu)" \
  "\"\$AS_PACE_EXPLAIN\" --as x86-64-v3 -- $(printf "$xz_command" as)" ||
  { echo "a run of xz failed" >&2; exit 1; }
{ read -r native_xz; read -r qemu_xz; read -r as_xz; } <"$AS_PACE_WORK/medians"
native_sum=$(checksum "$AS_PACE_WORK/native.xz")
for run in qemu as; do
  [ "$(checksum "$AS_PACE_WORK/$run.xz")" = "$native_sum" ] ||
    { echo "xz's output under $run is not the native run's" >&2; exit 1; }
done

# shellcheck disable=SC2016 # expanded by hyperfine's shell
median_of $((rounds * 10)) --warmup 2 'qemu-x86_64 -cpu Haswell /bin/true' \
  '"$AS_PACE_EXPLAIN" --as x86-64-v3 -- /bin/true' ||
  { echo "a start of /bin/true failed" >&2; exit 1; }
{ read -r qemu_true; read -r as_true; } <"$AS_PACE_WORK/medians"

# shellcheck disable=SC2016 # expanded by the loops' own shells
loop='i=0; while [ $i -lt $AS_PACE_EXECS ]; do %s || exit 1; i=$((i+1)); done'
# shellcheck disable=SC2059 # the loop is the format
median_of "$rounds" "$(printf "$loop" 'qemu-x86_64 -cpu Haswell /bin/true')" \
  "\"\$AS_PACE_EXPLAIN\" --as x86-64-v3 -- sh -c '$(printf "$loop" /bin/true)'" ||
  { echo "a loop of $execs execs failed" >&2; exit 1; }
{ read -r qemu_execs; read -r as_execs; } <"$AS_PACE_WORK/medians"

printf 'input                        %d MB of text and random bytes (seed %d)\n' \
  "$megabytes" "$seed"
printf 'xz -T1 -3, native            %8.3f s\n' "$native_xz"
printf '  qemu-x86_64 -cpu Haswell   %8.3f s\n' "$qemu_xz"
printf '  --as x86-64-v3             %8.3f s: %sx of qemu-x86_64 (goal within 1.25x)\n' \
  "$as_xz" "$(ratio "$as_xz" "$qemu_xz")"
printf '  output                     the native run'\''s under both (sha256 %.16s...)\n' \
  "$native_sum"
printf '/bin/true, --as x86-64-v3    %8.3f s (goal within 1 s); qemu-x86_64 alone %.3f s\n' \
  "$as_true" "$qemu_true"
printf '%d execs, a native loop of qemu-x86_64 -cpu Haswell /bin/true\n' "$execs"
printf '                             %8.3f s\n' "$qemu_execs"
printf '  a loop of /bin/true, --as  %8.3f s: %sx (goal within 1.5x)\n' "$as_execs" \
  "$(ratio "$as_execs" "$qemu_execs")"
