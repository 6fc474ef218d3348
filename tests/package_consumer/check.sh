#!/usr/bin/env bash
# Installs the project from BUILD_DIR into a fresh prefix, builds the
# consumer project against that prefix alone, and checks what it prints.
#   check.sh BUILD_DIR CXX_COMPILER
set -euo pipefail
build=$1 compiler=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for installed in bin/avx_report include/avx_report/cpu/cpu_flags.h include/avx_report/cpu/cpu_id.h \
  include/avx_report/convert/argb_to_uv.h lib/cmake/avx_report/avx_report-config.cmake; do
  [ -e "$work/prefix/$installed" ] || { echo "FAIL: not installed: $installed" >&2; exit 1; }
done

cmake -S "$here" -B "$work/build" -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/build" >/dev/null
env -u LIBYUV_DISABLE_ASM -u LIBYUV_DISABLE_AVX2 "$work/build/consumer" >"$work/out"

want="$work/want"
grep -m1 '^cpuid level' /proc/cpuinfo | sed 's/.*: */Maximum leaf: /' >"$want"
if grep -qw avx2 /proc/cpuinfo; then
  echo "consumer: red gives U = 90, V = 239" >>"$want"
else
  echo "consumer: no AVX2" >>"$want"
fi
diff -u "$want" "$work/out"
"$work/prefix/bin/avx_report" >/dev/null
