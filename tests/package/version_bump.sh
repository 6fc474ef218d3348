#!/usr/bin/env bash
# The version comes from project(VERSION) alone: a copy of the tree with
# another version there, configured and built, carries it everywhere the
# artifacts say a version:   version_bump.sh SOURCE_DIR WORK_DIR
# (both manual pages, the pkg-config and CMake package files, the version
# header, the library's own version function and file name, and the Python
# module and its metadata). debian/changelog, which a packager writes,
# says the Debian packages' version: debian/rules refuses to build while it
# names another.
set -u
source_dir=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
bumped=9.8.7
rm -rf "$work"
source "$(dirname "$0")/../shell/tree_copy.sh"
copy_tree "$source_dir" "$work/tree" || fail "cannot copy the tree"
sed -i "s/^project(avx_report VERSION [0-9.]* /project(avx_report VERSION $bumped /" "$work/tree/CMakeLists.txt"
grep -q "^project(avx_report VERSION $bumped " "$work/tree/CMakeLists.txt" ||
  fail "no project(avx_report VERSION ...) line to change"
cmake -S "$work/tree" -B "$work/build" -DAVX_REPORT_TESTS=OFF -DAVX_REPORT_SHARED=ON \
  >"$work/configure.log" 2>&1 || fail "configuring: $(tail -n 20 "$work/configure.log")"
cmake --build "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
  fail "building: $(tail -n 20 "$work/build.log")"
DESTDIR=$work/root cmake --install "$work/build" --prefix /usr >/dev/null 2>&1 || fail "installing"
status=0
expect() {  # expect WHAT FILE-OR-TEXT
  grep -q -F "$bumped" <<<"$2" || { echo "FAIL: $1 does not say $bumped" >&2; status=1; }
}
for page in avx_report avx_explain; do
  expect "the $page manual page" "$(zcat "$work/build/$page.1.gz" | head -n 1)"
done
expect "the pkg-config file" "$(cat "$(find "$work/root" -name avx_report.pc)")"
expect "the CMake package version" "$(cat "$(find "$work/root" -name avx_report-config-version.cmake)")"
expect "the version header" "$(cat "$work/root/usr/include/avx_report/version.h")"
library=$(find "$work/root" -name "libavx_report.so.$bumped" | head -n 1)
[ -n "$library" ] || { echo "FAIL: no libavx_report.so.$bumped" >&2; status=1; }
expect "the library's version function" "$(strings "$work/build/cpu/libavx_report.so.$bumped" 2>/dev/null)"
expect "the Python module" "$(cat "$(find "$work/root" -name __init__.py | head -n 1)")"
expect "the Python module's metadata" "$(cat "$(find "$work/root" -path '*.dist-info/METADATA' | head -n 1)")"
refusal=$(cd "$work/tree" && make -f debian/rules clean 2>&1) &&
  { echo "FAIL: debian/rules builds with a changelog at another version" >&2; status=1; }
grep -q "debian/changelog is at .*, CMakeLists.txt's project(VERSION) at $bumped" <<<"$refusal" ||
  { echo "FAIL: debian/rules does not say why it refuses: $refusal" >&2; status=1; }
exit $status
