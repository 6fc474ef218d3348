#!/usr/bin/env bash
# Runs the report on an emulated processor and compares its whole standard
# output, its standard error (empty, the emulator's own warnings aside) and
# its exit status with what the case expects.
#   run_case.sh [--launch-with PROGRAM] BINARY EXPECTED_FILE CPU_MODEL [VARIABLE=value ...]
# The runner comes from AVX_REPORT_RUNNER (see runner.sh), which must be
# installed (see require_tool.sh).
set -u
source "$(dirname "$0")/../shell/runner.sh"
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
# shellcheck disable=SC2163 # the arguments are NAME=value words, each exported
[ $# -eq 0 ] || export "$@"
run_on_model "$model" "$binary" >"$work/out" 2>"$work/err"
status=$?

failed=0
as_platform_text "$expected" >"$work/expected"
diff -u --label expected --label "actual on $model $*" "$work/expected" "$work/out" || failed=1
without_runner_noise <"$work/err" >"$work/own_err"
if [ -s "$work/own_err" ]; then
  echo "unexpected standard error:" >&2
  cat "$work/own_err" >&2
  failed=1
fi
# Under Wine the program could run on this processor without a sign: prove
# that the emulated model answers, with a highest leaf no real processor has
# (a high one: Wine itself needs the XSAVE leaf 13).
if [ "$runner" = wine ]; then
  run_on_model "$model,level=90" "$binary" >"$work/proof" 2>/dev/null
  grep -q $'^Maximum leaf: 90\r$' "$work/proof" || {
    echo "the emulated model did not answer: $model,level=90 printed" >&2
    cat "$work/proof" >&2
    failed=1
  }
fi
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0" >&2
  failed=1
fi
exit $failed
