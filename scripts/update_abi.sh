#!/usr/bin/env bash
# Records the shared library's ABI (libabigail's abidw) in cpu/abi/, after
# a change to the C interface that is meant:   bash scripts/update_abi.sh
# Builds the gcc preset's shared library first. A change that breaks the
# ABI needs a new SONAME (avx_report_abi_version in CMakeLists.txt) too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/tests/shell/require_tool.sh"
require_tool abidw abigail-tools
cmake --preset gcc >/dev/null
cmake --build --preset gcc --target avx_report_shared -j "$(nproc)" >/dev/null
library=$(readlink -f build-gcc/cpu/libavx_report.so)
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
mkdir -p cpu/abi
abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash "$library" \
  >"cpu/abi/$soname.abi"
echo "recorded cpu/abi/$soname.abi"
