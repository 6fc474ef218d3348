#!/usr/bin/env bash
# The shared library's ABI against the record in cpu/abi/ (libabigail):
#   abi_check.sh LIBRARY RECORD
# An incompatible change (a function removed, a type changed) fails unless
# the SONAME changed with it; any other change fails too, until the record
# is brought up to date with scripts/update_abi.sh, so that the next
# removal is measured against what the library really has.
set -u
library=$1 record=$2
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool abidiff abigail-tools
[ -f "$record" ] || { echo "FAIL: no ABI record $record (scripts/update_abi.sh makes it)" >&2; exit 1; }
abidiff --no-show-locs "$record" "$library" >"${TMPDIR:-/tmp}/abidiff.$$" 2>&1
status=$?
report=$(cat "${TMPDIR:-/tmp}/abidiff.$$")
rm -f "${TMPDIR:-/tmp}/abidiff.$$"
# abidiff's status: bit 1 an error, bit 2 a usage error, bit 4 a change,
# bit 8 an incompatible one.
if [ $((status & 3)) -ne 0 ]; then
  echo "FAIL: abidiff could not compare: $report" >&2
  exit 1
fi
if [ $((status & 8)) -ne 0 ]; then
  echo "FAIL: the ABI changed incompatibly without a new SONAME:" >&2
  echo "$report" >&2
  exit 1
fi
if [ $((status & 4)) -ne 0 ]; then
  echo "FAIL: the ABI changed; if that is meant, record it with scripts/update_abi.sh:" >&2
  echo "$report" >&2
  exit 1
fi
