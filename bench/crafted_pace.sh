#!/usr/bin/env bash
# avx_explain --binary on files made to make it work hard
# (tests/e2e/crafted_elf.py), each of about MEGABYTES (default 16): the
# wall time and peak memory of each, beside the file's size.
#   crafted_pace.sh [--sparse-gigabytes G] AVX_EXPLAIN [MEGABYTES]
# --sparse-gigabytes adds stripped code of G GB held as a hole in the file
# (zeros, as a sparse file reads). Needs python3 and time (/usr/bin/time).
set -u
sparse_gigabytes=0
if [ "${1:-}" = --sparse-gigabytes ]; then
  sparse_gigabytes=$2
  shift 2
fi
[ $# -ge 1 ] || { echo "usage: $0 [--sparse-gigabytes G] AVX_EXPLAIN [MEGABYTES]" >&2; exit 2; }
explain=$1
megabytes=${2:-16}
for tool in python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done
crafted=$(dirname "$0")/../tests/e2e/crafted_elf.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bytes=$((megabytes << 20))
# name | what | crafted_elf.py's arguments
cases="duplicated|1,000 headers naming one .text|duplicated --code-bytes $bytes --copies 1000
overlapping|1,000 headers each over the rest of .text|overlapping --code-bytes $bytes --copies 1000
extended|$((bytes / 64)) headers naming 1 MB of .text|duplicated --code-bytes 1048576 --copies $((bytes / 64))
shared-symtab|100 headers naming one table of $((bytes / 48)) symbols|shared-symtab --code-bytes 1048576 --functions $((bytes / 48)) --copies 100
split-symtab|a header for each of $((bytes / 88)) symbols|split-symtab --code-bytes 1048576 --functions $((bytes / 88))
shared-name|$((bytes / 48)) symbols sharing one $((megabytes / 2)) MB name|shared-name --code-bytes 1048576 --functions $((bytes / 48)) --name-bytes $((bytes / 2))
stripped|stripped code|stripped --code-bytes $bytes"
if [ "$sparse_gigabytes" -gt 0 ]; then
  cases+="
sparse|stripped code, a hole in the file|stripped --sparse --code-bytes $((sparse_gigabytes << 30))"
fi
printf '%-14s %-48s %9s %9s %10s\n' case what "file MB" seconds "peak MB"
while IFS='|' read -r name what arguments; do
  # shellcheck disable=SC2086 # the arguments are words
  python3 "$crafted" ${arguments%% *} "$work/$name" ${arguments#* } ||
    { echo "crafted_elf.py $arguments failed" >&2; exit 1; }
  /usr/bin/time -o "$work/time" -f '%e %M' "$explain" --binary "$work/$name" --json \
    >/dev/null 2>"$work/err" || { echo "$name: $(cat "$work/err")" >&2; exit 1; }
  read -r seconds peak_kb <"$work/time"
  size_mb=$(( $(stat -c %s "$work/$name") >> 20 ))
  printf '%-14s %-48s %9d %9.2f %10d\n' "$name" "$what" "$size_mb" "$seconds" $((peak_kb >> 10))
  rm -f "$work/$name"
done <<<"$cases"
# A C++ name that refers back to its own parts (doubling every 11 bytes):
# thirty-four levels would demangle to about a terabyte; the text demangles
# a few names.
doubling=_Z1f1a1bIS_S_E
digits=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
for level in $(seq 0 33); do
  doubling+=S0_IS${digits:level+1:1}_S${digits:level+1:1}_E
done
python3 "$crafted" shared-name "$work/doubling" --code-bytes 4096 --functions 16 --name "$doubling" ||
  { echo "crafted_elf.py shared-name --name failed" >&2; exit 1; }
/usr/bin/time -o "$work/time" -f '%e %M' "$explain" --binary "$work/doubling" >/dev/null 2>"$work/err" ||
  { echo "doubling-name: $(cat "$work/err")" >&2; exit 1; }
read -r seconds peak_kb <"$work/time"
printf '%-14s %-48s %9d %9.2f %10d
' doubling-name "16 functions of a name doubling 34 times (text)" 0 \
  "$seconds" $((peak_kb >> 10))
