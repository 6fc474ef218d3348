#!/usr/bin/env bash
# The C interface's public numbers, NAME VALUE a line in name order, as a C
# compiler reads the installed headers:   abi_numbers.sh INCLUDE_DIR...
# Every AVX_REPORT_ macro whose value is an integer (feature numbers, flag
# bits, Haswell stages) but the version's parts, which name a release and no
# ABI. Include guards and the export macro have no such value.
set -euo pipefail
includes=()
for folder in "$@"; do includes+=(-I "$folder"); done
printf '#include "avx_report.h"\n' |
  cc -dM -E -x c "${includes[@]}" - |
  awk '$1 == "#define" && $2 ~ /^AVX_REPORT_[A-Z0-9_]+$/ && $3 ~ /^(0x[0-9a-fA-F]+|[0-9]+)[uUlL]*$/ && NF == 3 && $2 !~ /^AVX_REPORT_VERSION_/ { print $2, $3 }' |
  LC_ALL=C sort
