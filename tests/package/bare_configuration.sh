#!/usr/bin/env bash
# A machine without GoogleTest and Google Benchmark still configures and
# builds the report, and configuring says what it left out:
#   bare_configuration.sh SOURCE_DIR WORK_DIR
set -u
source_dir=$1 work=$2
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"
cmake -S "$source_dir" -B "$work" -DAVX_REPORT_BENCH=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1 ||
  fail "configuring failed: $(cat "$work/configure.log")"
for left_out in "GoogleTest not found (Debian: libgtest-dev): the tests are left out" \
  "Google Benchmark not found (Debian: libbenchmark-dev): the benchmark is left out"; do
  grep -qF "$left_out" "$work/configure.log" || fail "configuring without the frameworks did not say: $left_out"
done
cmake --build "$work" -j "$(nproc)" --target avx_report >"$work/build.log" 2>&1 ||
  fail "the report did not build: $(tail -n 20 "$work/build.log")"
"$work/report/avx_report" >/dev/null || fail "the report exits non-zero"
