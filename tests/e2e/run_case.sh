#!/usr/bin/env bash
# Runs the report on an emulated processor and compares its whole standard
# output, its standard error (empty, the emulator's own warnings aside) and
# its exit status with what the case expects.
#   run_case.sh [--launch-with PROGRAM] BINARY EXPECTED_FILE CPU_MODEL [VARIABLE=value ...]
# The runner comes from AVX_REPORT_RUNNER (see runner.sh). Exits 77 (skipped)
# when the runner is not installed.
set -u
source "$(dirname "$0")/runner.sh"
if [ "${1:-}" = --launch-with ]; then
  launch_with=("$2")
  shift 2
fi
binary=$1 expected=$2 model=$3
shift 3
require_runner
unset_override_variables

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ $# -eq 0 ] || export "$@"
run_on_model "$model" "$binary" >"$work/out" 2>"$work/err"
status=$?

failed=0
diff -u --label expected --label "actual on $model $*" "$expected" "$work/out" || failed=1
without_runner_noise <"$work/err" >"$work/own_err"
if [ -s "$work/own_err" ]; then
  echo "unexpected standard error:" >&2
  cat "$work/own_err" >&2
  failed=1
fi
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0" >&2
  failed=1
fi
exit $failed
