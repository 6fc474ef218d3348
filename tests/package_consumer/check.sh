#!/usr/bin/env bash
# The installed package as other programs use it:
#   check.sh BUILD_DIR CXX_COMPILER SOURCE_DIR [TOOLCHAIN_FILE]
# installs BUILD_DIR into a fresh prefix; compiles the public headers under
# every standard from C++11 and for baseline and Haswell targets; builds the
# consumer projects here against that prefix alone (a C++11 program, one
# built with -march=haswell, a shared library, one with global names of its
# own) and checks what each prints; checks that a component the package does
# not have is refused; and builds the consumer with add_subdirectory.
set -euo pipefail
build=$1 compiler=$2 source=$3 toolchain=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../e2e/runner.sh"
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
for installed in bin/avx_report include/avx_report/cpu/cpu_flags.h include/avx_report/cpu/cpu_id.h \
  include/avx_report/cpu/processor.h include/avx_report/convert/argb_to_uv.h \
  share/man/man1/avx_report.1.gz share/doc/avx_report/LICENSE \
  lib/cmake/avx_report/avx_report-config.cmake; do
  [ -e "$prefix/$installed" ] || fail "not installed: $installed"
done

echo "=== the headers in any consumer" >&2
printf '#include <avx_report/convert/argb_to_uv.h>\n#include <avx_report/cpu/cpu_flags.h>\n#include <avx_report/cpu/cpu_id.h>\n#include <avx_report/cpu/processor.h>\nint main() { return avx_report::has_cpu_flag(avx_report::CPU_HAS_AVX2) != 0; }\n' \
  >"$work/all_headers.cpp"
for std in 11 14 17 20; do
  for target in -march=x86-64 -march=haswell -mavx512f; do
    "$compiler" "${target_flags[@]}" -std=c++$std $target -Wall -Wextra -Wpedantic -Werror -fsyntax-only \
      -I"$prefix/include" "$work/all_headers.cpp" || fail "headers refused with -std=c++$std $target"
  done
done

echo "=== consumers of the installed package" >&2
cmake -S "$here" -B "$work/build" "${target_arguments[@]}" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >/dev/null
cmake --build "$work/build" -j "$(nproc)" >/dev/null

level=$(grep -m1 '^cpuid level' /proc/cpuinfo | sed 's/.*: *//')
expect() {  # expect WHAT EXPECTED_TEXT COMMAND...
  local what=$1 want=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err" || fail "$what exits non-zero: $(cat "$work/err")"
  printf '%s' "$want" >"$work/want"
  diff -u --label "expected $what" --label "actual $what" "$work/want" "$work/out" || fail "$what"
}
samples() {  # the line a consumer prints on this processor
  if grep -qw avx2 /proc/cpuinfo; then echo "$1: red gives U = 90, V = 239"; else echo "$1: no AVX2"; fi
}
expect consumer "Maximum leaf: $level"$'\n'"$(samples consumer)"$'\n' "$work/build/consumer"
expect "shared library" "Maximum leaf: $level"$'\n'"$(samples plugin)"$'\n' "$work/build/plugin_host"
# Had its own query_cpuid replaced the library's probe, the maximum leaf
# would read 0xdead0000.
expect "own names" "own_names: cpu_flags = 12345, query_cpuid(7) = 0xdead0007"$'\n'"Maximum leaf: $level"$'\n'"$(samples own_names)"$'\n' \
  "$work/build/own_names"
# Built for Haswell, so it runs on an emulated Haswell whatever this host is.
require_runner
expect "-march=haswell consumer" $'Maximum leaf: 13\nconsumer: red gives U = 90, V = 239\n' \
  run_on_model Haswell "$work/build/consumer_haswell"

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
expect "consumer with add_subdirectory" "Maximum leaf: $level"$'\n'"$(samples consumer)"$'\n' \
  "$work/subdirectory/consumer"
"$prefix/bin/avx_report" >/dev/null
