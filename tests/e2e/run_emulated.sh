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
trap 'rm -f "$output"' EXIT
run_on_model "$model" "$@" 2> >(without_runner_noise >&2) | tee "$output"
status=${PIPESTATUS[0]}
[ "$status" -eq 0 ] || exit "$status"
if [ $no_skips = 1 ]; then
  if grep -q '\[  SKIPPED \]' "$output" || ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' "$output"; then
    echo "FAIL: on $model every case must run; some were skipped or none ran" >&2
    exit 1
  fi
fi
