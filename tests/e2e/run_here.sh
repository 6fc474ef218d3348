#!/usr/bin/env bash
# Runs a program of this platform on this processor:
#   run_here.sh [--test-program] PROGRAM [ARGS...]
# (a Windows program under Wine). The runner comes from AVX_REPORT_RUNNER
# (see runner.sh); Wine, where needed, must be installed (see require_tool.sh).
# --test-program: PROGRAM is a GoogleTest program, which prints its banner
# before anything else. Under a loaded Wine server a Windows program now
# and then ends with status 1 having printed nothing at all, not even that
# banner (Wine's own message is one WINEDEBUG=-all keeps quiet): the program
# never ran, and it is run again, twice at most, a second apart. So is
# GoogleTest's listing of the tests (ctest's discovery, through
# CMAKE_CROSSCOMPILING_EMULATOR), whose Wine folder is made before it
# (tests/shell/wine_ready.cmake).
set -u
source "$(dirname "$0")/../shell/runner.sh"
test_program=0
if [ "${1:-}" = --test-program ]; then
  test_program=1
  shift
fi
if [ "$runner" != wine ]; then
  run_here "$@" 2> >(without_runner_noise >&2)
  exit
fi
require_wine
if [ $test_program = 0 ]; then
  run_here "$@" 2> >(without_runner_noise >&2)
  exit
fi
output=$(mktemp)
errors=$(mktemp)
trap 'rm -f "$output" "$errors"' EXIT
for attempt in 1 2 3; do
  run_here "$@" >"$output" 2>"$errors"
  status=$?
  { [ $status -eq 0 ] || [ -s "$output" ]; } && break
  echo "run_here.sh: Wine ended $(basename "$1") with status $status before it printed anything (run $attempt of 3)" >&2
  [ "$attempt" -lt 3 ] && sleep 1
done
cat "$output"
without_runner_noise <"$errors" >&2
exit "$status"
