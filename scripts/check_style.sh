#!/usr/bin/env bash
# Formatting (clang-format), static analysis (clang-tidy, cppcheck) and the
# shell scripts (shellcheck): any difference or finding fails.
#   bash scripts/check_style.sh [CLANG_BUILD_DIR]
# clang-tidy reads the compile commands of a Clang build (the clang preset's
# build-clang, configured and built here when no folder is given) and, for
# the Windows-only files, of the Clang MinGW configuration, configured here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source "$root/tests/shell/require_tool.sh"
for tool in clang-format:clang-format run-clang-tidy:clang-tidy cppcheck:cppcheck shellcheck:shellcheck; do
  require_tool "${tool%%:*}" "${tool#*:}"
done
jobs=$(nproc)
build=${1:-}
if [ -z "$build" ]; then
  cmake --preset clang >/dev/null
  cmake --build --preset clang -j "$jobs" >/dev/null
  build=$root/build-clang
fi
[ -f "$build/compile_commands.json" ] || { echo "no compile_commands.json in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.c')
echo "=== clang-format" >&2
clang-format --dry-run --Werror "${sources[@]}"

echo "=== clang-tidy" >&2
# The allocator shim is left out: it must define calloc and free with the
# C library's own signatures, whose parameter names clang-tidy then compares.
# The fuzz target is built in its own configuration only.
mapfile -t units < <(git ls-files '*.cpp' | grep -v -e '^tests/e2e/calloc_shim.cpp$' -e '^tests/fuzz/' \
  -e '_windows\(_test\)\?\.cpp$' -e '^tests/package/windows_resources.cpp$' | sed "s|^|$root/|")
run-clang-tidy -p "$build" -quiet -j "$jobs" "${units[@]}" >"$work/clang-tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$work/clang-tidy.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  exit 1
}

# The Windows-only files, through the Clang MinGW configuration's compile
# commands (configuring is enough).
mapfile -t windows_units < <(git ls-files '*_windows.cpp' '*_windows_test.cpp' | sed "s|^|$root/|")
cmake -S . -B "$work/windows" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32-clang.cmake" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy -p "$work/windows" -quiet -j "$jobs" "${windows_units[@]}" >"$work/clang-tidy-windows.log" 2>&1 || {
  grep -E 'warning:|error:' "$work/clang-tidy-windows.log" | sed 's/\x1b\[[0-9;]*m//g' >&2
  exit 1
}

echo "=== cppcheck" >&2
cppcheck --quiet --error-exitcode=1 --enable=warning,performance,portability \
  --inline-suppr --std=c++17 --language=c++ --library=googletest --library=posix -I . \
  --suppress=missingIncludeSystem cpu convert report explain tests bench

echo "=== shellcheck" >&2
mapfile -t scripts < <(git ls-files '*.sh' '.ci/run')
shellcheck -x -P SCRIPTDIR "${scripts[@]}"
echo "style: clean" >&2
