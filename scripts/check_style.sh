#!/usr/bin/env bash
# Formatting (clang-format), static analysis (clang-tidy, cppcheck): any
# difference or finding fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc)

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
echo "=== clang-format" >&2
clang-format --dry-run --Werror "${sources[@]}"

echo "=== clang-tidy" >&2
cmake -S . -B build-tidy -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DAVX_REPORT_BENCH=ON >/dev/null
cmake --build build-tidy -j "$jobs" >/dev/null
# The allocator shim is left out: it must define calloc and free with the
# C library's own signatures, whose parameter names clang-tidy then compares.
mapfile -t units < <(git ls-files '*.cpp' | grep -v '^tests/calloc_shim.cpp$' | grep -v '^tests/fuzz/' |
  sed "s|^|$root/|")
run-clang-tidy -p build-tidy -quiet -j "$jobs" "${units[@]}" >build-tidy/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build-tidy/clang-tidy.log | sed 's/\x1b\[[0-9;]*m//g' >&2
  exit 1
}

# The Windows-only files, through the Clang MinGW configuration's compile
# commands (configuring is enough).
mapfile -t windows_units < <(git ls-files '*_windows.cpp' '*_windows_test.cpp' | sed "s|^|$root/|")
cmake -S . -B build-tidy-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32-clang.cmake" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy -p build-tidy-windows -quiet -j "$jobs" "${windows_units[@]}" >build-tidy-windows/clang-tidy.log 2>&1 || {
  grep -E 'warning:|error:' build-tidy-windows/clang-tidy.log | sed 's/\x1b\[[0-9;]*m//g' >&2
  exit 1
}

echo "=== cppcheck" >&2
cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --std=c++17 --language=c++ --library=googletest --library=posix -I . \
  --suppress=missingIncludeSystem cpu convert report tests bench
echo "style: clean" >&2
