#!/usr/bin/env bash
# The self-contained build: a static PIE (no loader, no shared library,
# relocated by itself), and it runs, here and on the oldest emulated model
# of its platform.   static_binary.sh BINARY
# The runner comes from AVX_REPORT_RUNNER (see runner.sh).
set -u
source "$(dirname "$0")/../shell/runner.sh"
source "$(dirname "$0")/../shell/binary_properties.sh"
binary=$1
require_runner
unset_override_variables
elf_self_contained "$binary" || exit 1
out=$("$binary") || { echo "FAIL: exit status $?" >&2; exit 1; }
case $out in
  *"Custom AVX2 check returns: "[01]*) ;;
  *) echo "FAIL: unexpected report:"$'\n'"$out" >&2; exit 1 ;;
esac
out=$(run_on_model "$oldest_model" "$binary" 2>/dev/null) ||
  { echo "FAIL: the run on $oldest_model" >&2; exit 1; }
[ "$(echo "$out" | tail -n 1)" = "Custom AVX2 check returns: 0" ] ||
  { echo "FAIL: $oldest_model report:"$'\n'"$out" >&2; exit 1; }
