#!/usr/bin/env bash
# Runs a test program on an emulated processor: run_emulated.sh MODEL PROGRAM [ARGS...]
# Exits 77 (skipped) when the emulator is not installed.
set -u
model=$1
shift
if ! command -v qemu-x86_64 >/dev/null 2>&1; then
  echo "qemu-x86_64 not found: install qemu-user to run the emulated processors" >&2
  exit 77
fi
exec qemu-x86_64 -cpu "$model" "$@" 2> >(grep -v "TCG doesn't support requested feature" >&2)
