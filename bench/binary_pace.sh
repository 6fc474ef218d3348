#!/usr/bin/env bash
# avx_explain --binary against the usual way to look for AVX in a file,
# objdump -d, on the same file, side by side: the median wall time of each
# over ROUNDS runs, their ratio, avx_explain held to one and two cores
# (taskset), and its peak memory beside the file's size.
#   binary_pace.sh [--rounds R] AVX_EXPLAIN [FILE]
# FILE defaults to libLLVM-16.so.1 (Debian's llvm-16), some 100 MB of code.
# Needs binutils (objdump), util-linux (taskset) and time (/usr/bin/time).
set -u
rounds=5
if [ "${1:-}" = --rounds ]; then
  rounds=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--rounds R] AVX_EXPLAIN [FILE]" >&2; exit 2; }
explain=$1
file=${2:-/usr/lib/x86_64-linux-gnu/libLLVM-16.so.1}
[ -r "$file" ] || { echo "$file is not there (Debian: llvm-16)" >&2; exit 2; }
for tool in objdump taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

median() {  # the middle of the numbers on standard input
  sort -g | awk '{ all[NR] = $1 } END { print all[int((NR + 1) / 2)] }'
}
seconds() {  # seconds COMMAND...: the wall time of one run, its output dropped
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.3f\n", end - start }' 
}
time_of() {  # time_of COMMAND...: the median over the rounds
  local _
  for _ in $(seq "$rounds"); do seconds "$@"; done | median
}

objdump_time=$(time_of objdump -d --no-show-raw-insn "$file")
explain_time=$(time_of "$explain" --binary "$file")
one_core_time=$(time_of taskset -c 0 "$explain" --binary "$file")
two_core_time=$(time_of taskset -c 0,1 "$explain" --binary "$file")
peak_kb=$(/usr/bin/time -f %M "$explain" --binary "$file" 2>&1 >/dev/null | tail -n 1)
size_kb=$(( $(stat -c %s "$file") / 1024 ))
cores=$(nproc)
printf 'file                      %s (%d MB)\n' "$file" $((size_kb / 1024))
printf 'objdump -d                %8.3f s\n' "$objdump_time"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
printf 'avx_explain --binary      %8.3f s on %d cores: %sx faster\n' "$explain_time" "$cores" \
  "$(ratio "$objdump_time" "$explain_time")"
printf '  on one core             %8.3f s: %sx faster\n' "$one_core_time" \
  "$(ratio "$objdump_time" "$one_core_time")"
printf '  on two cores            %8.3f s: %sx faster\n' "$two_core_time" \
  "$(ratio "$objdump_time" "$two_core_time")"
printf '  peak memory             %8d MB (the file: %d MB, mapped)\n' $((peak_kb / 1024)) $((size_kb / 1024))
