#!/usr/bin/env bash
# The self-contained build: no dynamic section, no loader, and it runs, here
# and on the oldest emulated model of its platform.   static_binary.sh BINARY
# The runner comes from AVX_REPORT_RUNNER (see runner.sh).
set -u
source "$(dirname "$0")/runner.sh"
binary=$1
require_runner
unset_override_variables
if ! readelf -d "$binary" | grep -q 'There is no dynamic section'; then
  echo "FAIL: $binary has a dynamic section:" >&2
  readelf -d "$binary" | head -n 12 >&2
  exit 1
fi
if readelf -l "$binary" | grep -q INTERP; then
  echo "FAIL: $binary asks for a program interpreter" >&2
  exit 1
fi
out=$("$binary") || { echo "FAIL: exit status $?" >&2; exit 1; }
case $out in
  *"Custom AVX2 check returns: "[01]*) ;;
  *) echo "FAIL: unexpected report:"$'\n'"$out" >&2; exit 1 ;;
esac
out=$(run_on_model "$oldest_model" "$binary" 2>/dev/null) ||
  { echo "FAIL: the run on $oldest_model" >&2; exit 1; }
[ "$(echo "$out" | tail -n 1)" = "Custom AVX2 check returns: 0" ] ||
  { echo "FAIL: $oldest_model report:"$'\n'"$out" >&2; exit 1; }
