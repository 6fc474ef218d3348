#!/usr/bin/env bash
# Records the shared library's ABI in cpu/abi/ after a change to the C
# interface that is meant:   bash scripts/update_abi.sh
# The functions (scripts/abi_dump.sh) and the public numbers
# (scripts/abi_numbers.sh). Builds the gcc preset's shared library first.
# A record only grows: a function removed or changed, or a number changed,
# is refused, since programs built against the record would break; such a
# change needs a new SONAME (avx_report_abi_version in CMakeLists.txt),
# whose record starts afresh. A new function also needs its line in
# cpu/abi/functions.txt, in a new version node.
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
if [ -f "cpu/abi/$soname.abi" ]; then
  status=0
  bash tests/package/abi_check.sh "$library" "$root" build-gcc/include "${soname##*.so.}" \
    >/dev/null 2>"$root/build-gcc/abi_check.log" || status=$?
  if [ $status -eq 1 ]; then
    cat "$root/build-gcc/abi_check.log" >&2
    echo "update_abi: not recorded: $soname's record only grows; this change needs a new SONAME" >&2
    exit 1
  fi
fi
# Each file replaced whole where it changed, and left as it was where it
# did not or its tool failed.
record=cpu/abi/$soname
trap 'rm -f "$record.abi.new" "$record.numbers.new"' EXIT
bash scripts/abi_dump.sh "$library" >"$record.abi.new"
bash scripts/abi_numbers.sh cpu build-gcc/include >"$record.numbers.new"
changed=()
for file in "$record.abi" "$record.numbers"; do
  if ! cmp -s "$file.new" "$file"; then
    mv "$file.new" "$file"
    changed+=("$file")
  fi
done
if [ ${#changed[@]} -eq 0 ]; then
  echo "update_abi: $record.abi and $record.numbers record this ABI already"
else
  echo "recorded ${changed[*]}"
fi
