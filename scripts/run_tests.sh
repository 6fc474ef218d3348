#!/usr/bin/env bash
# Builds every configuration and runs every test: GCC and Clang; a static
# build, which also boots a real Linux kernel in full-system QEMU; a build
# configured for x86-64-v3 as some distributions do, whose report must still
# run on the oldest x86-64 model; one with link-time optimisation; 32-bit
# Linux, dynamic and static; Windows with GCC and with Clang; every package
# built twice, which must come out the same; builds with AddressSanitizer
# and UndefinedBehaviorSanitizer and with ThreadSanitizer; valgrind; a
# configuration without the test frameworks; formatting and static
# analysis; and a minute of fuzzing.
# FUZZ_SECONDS sets the fuzzing time (0 leaves it out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_deps.sh"
avx_report_install_deps test

fuzz_seconds=${FUZZ_SECONDS:-60}
[[ "$fuzz_seconds" =~ ^[0-9]+$ ]] ||
  { echo "FUZZ_SECONDS must be a whole number of seconds, not '$fuzz_seconds'" >&2; exit 2; }

jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

configure_and_build() {  # configure_and_build DIR [CMAKE_ARGS...] [-- TARGETS...]
  local dir=$1
  shift
  local arguments=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do arguments+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; targets=("$@"); }
  echo "=== $dir" >&2
  cmake -S "$root" -B "$root/$dir" -DAVX_REPORT_WERROR=$werror "${arguments[@]}" >/dev/null
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$root/$dir" -j "$jobs" --target "${targets[@]}" >/dev/null
  else
    cmake --build "$root/$dir" -j "$jobs" >/dev/null
  fi
}
tested=()
run_ctest() {  # run_ctest DIR [CTEST_ARGS...]
  local dir=$1
  shift
  tested+=("$root/$dir/ctest-results.xml")
  ctest --test-dir "$root/$dir" --output-on-failure --no-tests=error -j "$jobs" \
    --output-junit "$root/$dir/ctest-results.xml" "$@"
}

configure_and_build build-gcc -DCMAKE_CXX_COMPILER=g++ -DAVX_REPORT_BENCH=ON
run_ctest build-gcc

configure_and_build build-clang -DCMAKE_CXX_COMPILER=clang++ -DAVX_REPORT_BENCH=ON
run_ctest build-clang

# The benchmarks run once, briefly, to show they run; their timings are not
# judged here. Beside them, the kernel's exhaustive check with each
# compiler, and llvm-mca's prediction, which must not lose on any model.
echo "=== benchmark smoke run" >&2
"$root/build-gcc/bench/argb_to_uv_bench" --benchmark_min_time=0.01 >/dev/null
"$root/build-gcc/bench/argb_to_uv_compare" 1 >/dev/null
echo "=== the kernel on every input of each stage" >&2
"$root/build-gcc/tests/convert_exhaustive" >&2
"$root/build-clang/tests/convert_exhaustive" >&2
echo "=== the kernel's loop in llvm-mca" >&2
bash "$root/scripts/kernel_mca.sh" >&2

# The self-contained binary: its own checks, its tarball, every emulated run,
# and the boots of a real kernel.
configure_and_build build-static -DCMAKE_CXX_COMPILER=g++ -DAVX_REPORT_STATIC=ON
run_ctest build-static -R '^(static|e2e|edges|docs|baseline|package|boot|fleet)\.'

# Flags a distribution may pass for the whole build must not reach the
# baseline code: the report still runs on every emulated model, qemu64 first.
configure_and_build build-v3 -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-march=x86-64-v3 \
  -- avx_report with_sigill_blocked
run_ctest build-v3 -R '^(baseline\.no_|e2e\.)'

# Link-time optimisation, as Debian and Fedora build their packages: the
# probes must stay the one place that runs CPUID and XGETBV, and every test
# must pass.
configure_and_build build-lto -DCMAKE_CXX_COMPILER=g++ "-DCMAKE_CXX_FLAGS=-O2 -flto=auto -ffat-lto-objects"
run_ctest build-lto

# 32-bit x86 Linux, dynamic and static: every test, the emulated runs under
# qemu-i386 on 32-bit-only models too.
i686_toolchain=$root/cmake/toolchains/i686-linux-gnu.cmake
configure_and_build build-i686 -DCMAKE_TOOLCHAIN_FILE="$i686_toolchain"
run_ctest build-i686
configure_and_build build-i686-static -DCMAKE_TOOLCHAIN_FILE="$i686_toolchain" -DAVX_REPORT_STATIC=ON
run_ctest build-i686-static -R '^(static|e2e|edges|baseline|package)\.'

# 64-bit Windows with GCC and with Clang: the unit tests under Wine, the
# emulated runs under Wine inside qemu-x86_64.
configure_and_build build-mingw -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32.cmake"
run_ctest build-mingw
configure_and_build build-mingw-clang \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/x86_64-w64-mingw32-clang.cmake"
run_ctest build-mingw-clang

# Every package and the Windows program, built twice in other folders, with
# other umasks, time zones and clocks: the same bytes.
echo "=== reproducible packages" >&2
bash "$root/tests/package/reproducible.sh" "$root" "$root/build-reproducible" >&2

# Sanitizer runtimes do not survive the user-mode emulator, so the emulated
# runs belong to the plain builds.
configure_and_build build-sanitize -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAVX_REPORT_SANITIZE=ON
run_ctest build-sanitize -LE emulated
configure_and_build build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAVX_REPORT_TSAN=ON
run_ctest build-tsan -LE emulated

echo "=== valgrind" >&2
# Death tests are left out: their forked child is meant to die by a signal.
# So is the test of a SIGILL left pending: valgrind delivers a SIGILL that a
# thread sends itself at once, blocked or not, as if the processor raised it.
for program in "$root"/build-gcc/tests/*_tests; do
  valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite \
    "$program" --gtest_filter='-*DeathTest*:SigillBlocked.TheGuardLeavesASentSigillPending' >/dev/null
done
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=all \
  "$root/build-gcc/report/avx_report" >/dev/null
echo "valgrind: no errors" >&2

# A machine without GoogleTest and Google Benchmark still configures and
# builds the report, and says what it left out.
echo "=== build-bare (no test frameworks)" >&2
mkdir -p "$root/build-bare"
cmake -S "$root" -B "$root/build-bare" -DAVX_REPORT_BENCH=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$root/build-bare/configure.log" 2>&1 ||
  { cat "$root/build-bare/configure.log" >&2; exit 1; }
for left_out in "the tests are left out" "the benchmark is left out"; do
  grep -q "$left_out" "$root/build-bare/configure.log" ||
    { echo "configuring without the frameworks did not say: $left_out" >&2; exit 1; }
done
cmake --build "$root/build-bare" -j "$jobs" --target avx_report >/dev/null
"$root/build-bare/report/avx_report" >/dev/null

bash "$root/scripts/check_style.sh"
if [ "$fuzz_seconds" -gt 0 ]; then
  bash "$root/scripts/run_fuzzer.sh" "$fuzz_seconds"
fi
echo "=== summary" >&2
python3 "$root/scripts/test_summary.py" "${tested[@]}" >&2
echo "all checks passed" >&2
