#!/usr/bin/env bash
# The installed package as other programs use it:
#   check.sh BUILD_DIR CXX_COMPILER SOURCE_DIR [TOOLCHAIN_FILE]
# installs BUILD_DIR into a fresh prefix; checks that every object in its
# archives carries the CET properties; compiles the public headers under
# every standard from C++11 and for baseline and Haswell targets, and the C
# header as C99; builds the consumer projects here against that prefix alone
# (a C++11 program, one built with -march=haswell, a shared library that
# must export nothing of the libraries, one with global names of its own,
# one that calls every function, one that races a restriction against the
# first query) and checks what each prints, which is never a line of the
# libraries' own; builds a C program with gcc, directly and through
# pkg-config; checks that a component the package does not have is
# refused; and builds the consumer with add_subdirectory.
set -euo pipefail
build=$1 compiler=$2 source=$3 toolchain=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/runner.sh"
# The consumers are built for the same target as the package.
target_arguments=()
target_flags=()
if [ -n "$toolchain" ]; then
  target_arguments=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  [ "$runner" = qemu-i386 ] && target_flags=(-m32)
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
unset_override_variables

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# The libraries' folder of the install (lib, or Debian's multiarch lib/TRIPLET).
libdir=$prefix/$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")

expect() {  # expect WHAT EXPECTED_TEXT COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" || fail "$what exits non-zero: $(cat "$work/err")"
  as_platform_text - <<<"${want%$'\n'}" >"$work/want"
  diff -u --label "expected $what" --label "actual $what" "$work/want" "$work/out" || fail "$what"
}
samples() {  # the line a consumer prints on this processor
  if grep -qw avx2 /proc/cpuinfo; then echo "$1: red gives U = 90, V = 239"; else echo "$1: no AVX2"; fi
}

# On Windows the archives' stack protector lives in libssp, which their
# exported targets put on a consumer's link line: a consumer builds from the
# prefix alone, links and runs.
if [ "$runner" = wine ]; then
  echo "=== a Windows consumer of the installed package" >&2
  require_wine
  # The toolchain looks for packages in the MinGW folders only: the package
  # is named by its folder.
  cmake -S "$here" -B "$work/build" "${target_arguments[@]}" -DCMAKE_BUILD_TYPE=Release \
    -Davx_report_DIR="$libdir/cmake/avx_report" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
  cmake --build "$work/build" --target consumer -j "$(nproc)" >/dev/null || fail "the consumer did not build"
  expect "Windows consumer" "$(samples consumer)" run_here "$work/build/consumer.exe"
  exit 0
fi

# cpu_id.h and x86_levels.h under their first names too, for the callers
# that include them (every_function.cpp does).
headers=(avx_report/avx_report.h avx_report/convert/argb_to_uv.h avx_report/cpu/cpu_flags.h
  avx_report/cpu/haswell_and_custom_checks.h avx_report/cpu/cpu_id.h avx_report/cpu/diagnostics.h
  avx_report/cpu/processor.h avx_report/cpu/x86_features.h avx_report/cpu/x86_levels.h
  avx_report/cpu/x86_feature_table.h avx_report/cpu/feature_spellings.h
  avx_report/feature_numbers.h avx_report/version.h)
for installed in bin/avx_report bin/avx_explain "${headers[@]/#/include/}" \
  share/man/man1/avx_report.1.gz share/man/man1/avx_explain.1.gz share/doc/avx_report/LICENSE \
  "${libdir#"$prefix"/}/cmake/avx_report/avx_report-config.cmake" "${libdir#"$prefix"/}/pkgconfig/avx_report.pc"; do
  [ -e "$prefix/$installed" ] || fail "not installed: $installed"
done

echo "=== CET properties of every installed object" >&2
mkdir "$work/objects"
for archive in "$libdir"/*.a; do
  (cd "$work/objects" && ar x "$archive") || fail "cannot unpack $archive"
done
for object in "$work"/objects/*.o; do
  readelf -n "$object" | grep -q 'x86 feature: IBT, SHSTK' ||
    fail "$(basename "$object") lacks the IBT and SHSTK properties: $(readelf -n "$object")"
done

echo "=== the headers in any consumer" >&2
printf '#include <%s>\n' "${headers[@]}" >"$work/all_headers.cpp"
printf 'int main() { return avx_report::has_cpu_flag(avx_report::CPU_HAS_AVX2) != 0; }\n' \
  >>"$work/all_headers.cpp"
for std in 11 14 17 20; do
  for target in -march=x86-64 -march=haswell -mavx512f; do
    "$compiler" "${target_flags[@]}" -std=c++$std $target -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
      -I"$prefix/include" "$work/all_headers.cpp" || fail "headers refused with -std=c++$std $target"
  done
done
printf '#include <avx_report/avx_report.h>\nint main(void) { return avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_AVX2) != 0; }\n' \
  >"$work/c_header.c"
for std in c99 c11; do
  gcc "${target_flags[@]}" -std=$std -Wall -Wextra -Wpedantic -Werror -fsyntax-only -I"$prefix/include" \
    "$work/c_header.c" || fail "the C header refused with -std=$std"
done

echo "=== consumers of the installed package" >&2
cmake -S "$here" -B "$work/build" "${target_arguments[@]}" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null

# Neither prints a line of the libraries': their diagnostics go nowhere
# unless a program asks.
expect consumer "$(samples consumer)"$'\n' "$work/build/consumer"
expect "shared library" "$(samples plugin)"$'\n' "$work/build/plugin_host"
# Had its own query_cpuid replaced the library's probe, the flag set would
# have read leaf 7 as 0xdead0007 and no AVX2 (the custom check, here, agrees).
expect "own names" "own_names: cpu_flags = 12345, query_cpuid(7) = 0xdead0007"$'\n'"$(samples own_names)"$'\n' \
  "$work/build/own_names"
expect "every function" $'every_function: done (1)\n' "$work/build/every_function"
# The plugin exports its own function and nothing of the libraries.
plugin=$work/build/libavx2_plugin.so
nm -D --defined-only -C "$plugin" | grep -q ' plugin_report()' || fail "the plugin does not export plugin_report"
if nm -D --defined-only -C "$plugin" | grep avx_report; then
  fail "the plugin exports the libraries' symbols above"
fi

# On emulated processors, whatever this host is: Haswell, where every
# method says yes, and Nehalem, where the Haswell check fails and would
# have its line to print.
require_runner
expect "-march=haswell consumer" $'consumer: red gives U = 90, V = 239\n' \
  run_on_model Haswell "$work/build/consumer_haswell"
for model in Haswell Nehalem; do
  expect "every function on $model" $'every_function: done (1)\n' run_on_model "$model" "$work/build/every_function"
done
expect "racing restriction on Haswell" $'racing_restrict: custom AVX2 check 1, first query 0, flag set 0\n' \
  run_on_model Haswell "$work/build/racing_restrict"

echo "=== C programs, compiled and linked with gcc" >&2
c_on_haswell=$'Maximum leaf: 13\nc_consumer: Haswell 1, AVX and AVX2 0x600, custom AVX 1, custom AVX2 1\nMaximum leaf: 13\nc_consumer: restricted, AVX2 0\n'
c_on_nehalem=$'No fma_movbe_osxsave_mask\nMaximum leaf: 11\nc_consumer: Haswell 0, AVX and AVX2 0, custom AVX 0, custom AVX2 0\nMaximum leaf: 11\nc_consumer: restricted, AVX2 0\n'
gcc "${target_flags[@]}" -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$prefix/include" \
  "$here/c_consumer.c" -o "$work/c_consumer" -L"$libdir" -lavx_report_convert -lavx_report_cpu ||
  fail "gcc could not build the C consumer"
expect "C consumer on Haswell" "$c_on_haswell" run_on_model Haswell "$work/c_consumer"
expect "C consumer on Nehalem" "$c_on_nehalem" run_on_model Nehalem "$work/c_consumer"
require_tool make make
require_tool pkg-config pkg-config
mkdir "$work/make"
cp "$here/Makefile" "$here/c_consumer.c" "$work/make/"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work/make" TARGET_FLAGS="${target_flags[*]}" >/dev/null ||
  fail "the Makefile consumer did not build through pkg-config"
# pkg-config's avx_report is the C interface: the shared library where the
# build has one, as a distribution wants its users linked, else the archive.
needed=$(readelf -d "$work/make/c_consumer" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -e "$libdir/libavx_report.so.1" ]; then
  grep -qx libavx_report.so.1 <<<"$needed" || fail "pkg-config's link needs no libavx_report.so.1: $needed"
else
  grep -q avx_report <<<"$needed" && fail "without a shared library, pkg-config's link needs $needed"
fi
LD_LIBRARY_PATH=$libdir expect "C consumer through pkg-config on Haswell" "$c_on_haswell" \
  run_on_model Haswell "$work/make/c_consumer"
# --static links libavx_report.a, and -static a program that needs nothing.
# shellcheck disable=SC2046 # pkg-config's words
gcc "${target_flags[@]}" -static -std=c99 -Wall -Werror -o "$work/c_static" "$here/c_consumer.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --static --cflags --libs avx_report) ||
  fail "gcc -static with pkg-config --static does not link"
readelf -d "$work/c_static" 2>/dev/null | grep -q NEEDED && fail "the -static program needs a library"
expect "C consumer linked -static on Nehalem" "$c_on_nehalem" run_on_model Nehalem "$work/c_static"
# avx_report_cxx names the C++ archives, for C++ callers of their own names.
# shellcheck disable=SC2046 # pkg-config's words
g++ "${target_flags[@]}" -std=c++11 -Wall -Werror -o "$work/cxx_consumer" -x c++ - \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs avx_report_cxx) \
  <<<'#include <avx_report/cpu/cpu_flags.h>
int main() { return avx_report::has_cpu_flag(avx_report::CPU_HAS_SSE2) != 0 ? 0 : 1; }' ||
  fail "g++ does not link the C++ archives through pkg-config avx_report_cxx"
run_on_model Haswell "$work/cxx_consumer" >/dev/null 2>&1 || fail "the avx_report_cxx consumer fails"

echo "=== pkg-config under /usr" >&2
# Installed under /usr, the .pc names the system's folders, which
# pkg-config leaves out, so that they cannot reorder a link's search.
DESTDIR=$work/system cmake --install "$build" --prefix /usr >/dev/null
usr_pc=$(find "$work/system/usr" -name avx_report.pc | head -n 1)
[ "$(sed -n 's/^prefix=//p' "$usr_pc")" = /usr ] || fail "under /usr the .pc says $(head -n 1 "$usr_pc")"
flags=$(PKG_CONFIG_PATH=$(dirname "$usr_pc") pkg-config --cflags --libs avx_report)
case $flags in
  *-I* | *-L*) fail "pkg-config under /usr emits system folders: $flags" ;;
esac

echo "=== a C target of a project in C and C++" >&2
# It links the archives with the C driver: they need no C++ runtime.
mkdir -p "$work/mixed"
cp "$here/c_consumer.c" "$work/mixed/"
printf '%s\n' 'cmake_minimum_required(VERSION 3.20)' 'project(mixed LANGUAGES C CXX)' \
  'find_package(avx_report CONFIG REQUIRED COMPONENTS cpu convert static OPTIONAL_COMPONENTS shared)' \
  'add_executable(c_consumer c_consumer.c)' \
  'target_link_libraries(c_consumer PRIVATE avx_report::cpu avx_report::convert)' \
  'add_executable(c_interface_static c_consumer.c)' \
  'target_link_libraries(c_interface_static PRIVATE avx_report::static)' \
  'if(TARGET avx_report::shared)' \
  '  add_executable(c_interface_shared c_consumer.c)' \
  '  target_link_libraries(c_interface_shared PRIVATE avx_report::shared)' \
  'endif()' \
  >"$work/mixed/CMakeLists.txt"
cmake -S "$work/mixed" -B "$work/mixed/build" "${target_arguments[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null || fail "the mixed project does not configure"
cmake --build "$work/mixed/build" >/dev/null || fail "the mixed project does not build"
link_rule=$(cat "$work/mixed/build/CMakeFiles/c_consumer.dir/link.txt")
c_compiler=$(sed -n 's/^set(CMAKE_C_COMPILER "\(.*\)")$/\1/p' "$work"/mixed/build/CMakeFiles/*/CMakeCCompiler.cmake)
[[ "$link_rule" == "$c_compiler "* ]] || fail "the C target links with: ${link_rule%% *}, not $c_compiler"
# The C interface's targets: avx_report::static needs no library at run
# time, avx_report::shared libavx_report.so.1.
readelf -d "$work/mixed/build/c_interface_static" | grep -q 'NEEDED.*avx_report' &&
  fail "avx_report::static links a shared library"
expect "avx_report::static on Nehalem" "$c_on_nehalem" run_on_model Nehalem "$work/mixed/build/c_interface_static"
if [ -e "$libdir/libavx_report.so.1" ]; then
  readelf -d "$work/mixed/build/c_interface_shared" | grep -q 'NEEDED.*\[libavx_report\.so\.1\]' ||
    fail "avx_report::shared does not link libavx_report.so.1"
fi

echo "=== a component the package does not have" >&2
mkdir -p "$work/missing"
printf 'cmake_minimum_required(VERSION 3.20)\nproject(missing LANGUAGES CXX)\nfind_package(avx_report CONFIG REQUIRED COMPONENTS cpu gpu)\n' \
  >"$work/missing/CMakeLists.txt"
if cmake -S "$work/missing" -B "$work/missing/build" "${target_arguments[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$work/missing.log" 2>&1; then
  fail "find_package accepted the component gpu"
fi

echo "=== add_subdirectory" >&2
cmake -S "$here" -B "$work/subdirectory" "${target_arguments[@]}" -DCMAKE_CXX_COMPILER="$compiler" \
  -DAVX_REPORT_SOURCE="$source" >/dev/null
cmake --build "$work/subdirectory" --target consumer -j "$(nproc)" >/dev/null
expect "consumer with add_subdirectory" "$(samples consumer)"$'\n' "$work/subdirectory/consumer"
"$prefix/bin/avx_report" >/dev/null
