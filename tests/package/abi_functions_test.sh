#!/usr/bin/env bash
# What cmake/abi_functions.cmake makes of a function list with a later
# version:   abi_functions_test.sh SOURCE_DIR WORK_DIR
# A function of 1.1.0 gets a node AVX_REPORT_1.1 that inherits 1.0, and
# the symbols file's minimum 1.1.0, as does a 1.0 function whose minimum
# was raised; the linker takes the version script, and each function is
# exported at its node.
set -u
source_dir=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/source/cpu/abi" "$work/build"
cat >"$work/source/cpu/abi/functions.txt" <<'LIST'
# a comment
avx_report_first    AVX_REPORT_1.0  1.0.0
avx_report_widened  AVX_REPORT_1.0  1.1.0
avx_report_later    AVX_REPORT_1.1  1.1.0
LIST
cmake -DPROJECT_SOURCE_DIR="$work/source" -DPROJECT_BINARY_DIR="$work/build" -Davx_report_abi_version=1 \
  -P "$source_dir/cmake/abi_functions.cmake" || fail "the list is refused"
diff -u - "$work/build/cpu/libavx-report1.symbols" <<'SYMBOLS' || fail "the symbols file differs"
libavx_report.so.1 libavx-report1 #MINVER#
* Build-Depends-Package: libavx-report-dev
 AVX_REPORT_1.0@AVX_REPORT_1.0 1.0.0
 avx_report_first@AVX_REPORT_1.0 1.0.0
 avx_report_widened@AVX_REPORT_1.0 1.1.0
 AVX_REPORT_1.1@AVX_REPORT_1.1 1.1.0
 avx_report_later@AVX_REPORT_1.1 1.1.0
SYMBOLS
printf 'int avx_report_first(void) { return 1; }\nint avx_report_widened(void) { return 2; }\nint avx_report_later(void) { return 3; }\nint hidden(void) { return 4; }\n' >"$work/library.c"
cc -shared -fPIC -o "$work/library.so" "$work/library.c" \
  -Wl,--version-script="$work/build/cpu/libavx_report.map" || fail "the linker refuses the version script"
exported=$(nm -D --defined-only "$work/library.so" | awk '$2 == "T" { print $3 }' | sort)
[ "$exported" = "avx_report_first@@AVX_REPORT_1.0
avx_report_later@@AVX_REPORT_1.1
avx_report_widened@@AVX_REPORT_1.0" ] || fail "exported: $exported"
readelf -V "$work/library.so" | grep -q "Parent 1: AVX_REPORT_1.0" ||
  fail "AVX_REPORT_1.1 does not inherit AVX_REPORT_1.0: $(readelf -V "$work/library.so")"
echo "a later function gets a node and a minimum of its own"
