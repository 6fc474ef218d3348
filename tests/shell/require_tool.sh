# shellcheck shell=bash
# Sourced by the test scripts: what a test does when this machine lacks a
# tool it needs, or cannot run the case at all.
#   require_tool COMMAND PACKAGE   the command must be on PATH, as a program
#   missing_tool WHAT PACKAGE      anything else a test needs (a kernel image)
#   skip_test REASON               this processor cannot show the case (no AVX2 here)
# Under CI=true a missing tool fails the test, naming the tool and the Debian
# package that brings it, so that a green run has skipped nothing for want
# of a tool. Elsewhere, on a contributor's partial machine, the test is
# skipped (status 77) with the same words. ctest reads 77 as "skipped";
# scripts/run_tests.sh lists every skip with the reason printed here.
missing_tool() {
  if [ "${CI:-}" = true ]; then
    echo "FAIL: $1 not found: install $2 (under CI=true a missing tool fails the test)" >&2
    exit 1
  fi
  echo "skipped: $1 not found: install $2" >&2
  exit 77
}

# An executable file, not just a name: bash's lookup also returns a file
# that cannot be run when nothing better is on PATH.
require_tool() {
  local found
  { found=$(command -v "$1" 2>/dev/null) && [ -f "$found" ] && [ -x "$found" ]; } ||
    missing_tool "$1" "$2"
}

skip_test() {
  echo "skipped: $*" >&2
  exit 77
}
