#!/usr/bin/env bash
# A Windows DLL exports exactly the functions of its C header:
#   dll_exports.sh LIBRARY.dll HEADER
set -u
library=$1 header=$2
declared=$(grep -o 'avx_report_[a-z0-9_]*(' "$header" | tr -d '(' | sort -u)
exported=$(objdump -p "$library" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort -u)
[ -n "$exported" ] || { echo "FAIL: $library exports nothing" >&2; exit 1; }
if [ "$declared" != "$exported" ]; then
  echo "FAIL: $library exports what the header does not declare, or the reverse:" >&2
  diff <(echo "$declared") <(echo "$exported") >&2
  exit 1
fi
