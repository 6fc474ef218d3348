#!/usr/bin/env bash
# Runs a test program on an emulated processor:
#   run_emulated.sh [--no-skips] MODEL PROGRAM [ARGS...]
# --no-skips: the model was chosen to show every case, so a GoogleTest case
# that skips there (or a run of no test at all) fails the run.
# The runner comes from AVX_REPORT_RUNNER (see runner.sh), which must be
# installed (see require_tool.sh).
set -u
source "$(dirname "$0")/../shell/runner.sh"
no_skips=0
if [ "${1:-}" = --no-skips ]; then
  no_skips=1
  shift
fi
model=$1
shift
require_runner
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
# qemu-x86_64 running Wine's many threads now and then trips an assertion
# of its own as the program ends (rcu_read_unlock in its RCU code), its
# output complete: the emulator failed, not the program, and the run is made
# again, twice at most. A program's own crash is qemu's "uncaught target
# signal" and is not retried.
for attempt in 1 2 3; do
  run_on_model "$model" "$@" 2>"$errors" | tee "$output"
  status=${PIPESTATUS[0]}
  without_runner_noise <"$errors" >&2
  { [ "$status" -ne 0 ] && grep -qE '^qemu-(x86_64|i386): .*Assertion .* failed' "$errors"; } || break
  echo "run_emulated.sh: qemu itself failed an assertion (run $attempt of 3)" >&2
done
[ "$status" -eq 0 ] || exit "$status"
if [ $no_skips = 1 ]; then
  if grep -q '\[  SKIPPED \]' "$output" || ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$output"; then
    echo "FAIL: on $model every case must run; some were skipped or none ran" >&2
    exit 1
  fi
fi
