#!/usr/bin/env bash
# Builds every configuration and runs every test: GCC, Clang, a static
# build, and a build with AddressSanitizer and UndefinedBehaviorSanitizer;
# then valgrind, formatting and static analysis, and a minute of fuzzing.
# FUZZ_SECONDS sets the fuzzing time (0 leaves it out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_deps.sh"
avx_report_install_deps

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

configure_and_build() {
  local dir=$1
  shift
  echo "=== $dir" >&2
  cmake -S "$root" -B "$root/$dir" -DAVX_REPORT_WERROR=$werror "$@" >/dev/null
  cmake --build "$root/$dir" -j "$jobs" >/dev/null
}

configure_and_build build-gcc -DCMAKE_CXX_COMPILER=g++ -DAVX_REPORT_BENCH=ON
ctest --test-dir "$root/build-gcc" --output-on-failure -j "$jobs"

configure_and_build build-clang -DCMAKE_CXX_COMPILER=clang++ -DAVX_REPORT_BENCH=ON
ctest --test-dir "$root/build-clang" --output-on-failure -j "$jobs"

# The benchmark runs once, briefly, to show it runs; its timings are not judged here.
echo "=== benchmark smoke run" >&2
"$root/build-gcc/bench/argb_to_uv_bench" --benchmark_min_time=0.01 >/dev/null

# The self-contained binary: its own checks plus every emulated run.
configure_and_build build-static -DCMAKE_CXX_COMPILER=g++ -DAVX_REPORT_STATIC=ON
ctest --test-dir "$root/build-static" --output-on-failure -j "$jobs" -R '^(static|e2e|edges|docs|baseline)\.'

# Sanitizer runtimes do not survive the user-mode emulator, so the emulated
# runs belong to the plain builds.
configure_and_build build-sanitize -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAVX_REPORT_SANITIZE=ON
ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs" -LE emulated

echo "=== valgrind" >&2
# Death tests are left out: their forked child is meant to die by a signal.
for program in "$root"/build-gcc/tests/*_tests; do
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    "$program" --gtest_filter='-*DeathTest*' >/dev/null
done
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all \
  "$root/build-gcc/report/avx_report" >/dev/null
echo "valgrind: no errors" >&2

bash "$root/scripts/check_style.sh"
fuzz_seconds=${FUZZ_SECONDS:-60}
if [ "$fuzz_seconds" -gt 0 ]; then
  bash "$root/scripts/run_fuzzer.sh" "$fuzz_seconds"
fi
echo "all checks passed" >&2
