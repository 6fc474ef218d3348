#!/usr/bin/env bash
# Runs the report on an emulated processor and compares every line of its
# standard output, and its exit status, with the expected report.
#   run_case.sh BINARY EXPECTED_FILE CPU_MODEL [VARIABLE=value ...]
# Exits 77 (skipped) when the emulator is not installed.
set -u
binary=$1 expected=$2 model=$3
shift 3

if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "qemu-x86_64 not found: install qemu-user to run the emulated processors" >&2
  exit 77
fi

# Only the variables this case names reach the report.
for name in $(compgen -e); do
  case $name in LIBYUV_*) unset "$name" ;; esac
done

actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
env "$@" qemu-x86_64 -cpu "$model" "$binary" >"$actual" 2>/dev/null
status=$?

if ! diff -u --label expected --label "actual on $model $*" "$expected" "$actual"; then
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0" >&2
  exit 1
fi
