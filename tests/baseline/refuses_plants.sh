#!/usr/bin/env bash
# The baseline check must refuse an object holding one instruction of each
# family it looks for, and name each one:
#   refuses_plants.sh BASELINE_ISA_SCRIPT PLANTS_OBJECT
set -u
check=$1 plants=$2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if bash "$check" "$plants" 2>"$log"; then
  echo "FAIL: the planted instructions passed the check" >&2
  exit 1
fi
for family in bmi2 bmi1 lzcnt popcnt movbe sse3 ssse3 sse41 sse42 avx xgetbv; do
  grep -q "planted_$family" "$log" || {
    echo "FAIL: planted_$family was not refused" >&2
    cat "$log" >&2
    exit 1
  }
done
