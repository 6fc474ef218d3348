#!/usr/bin/env bash
# Fuzzes the cpuinfo scan with libFuzzer for a bounded time (default 60 s).
#   bash scripts/run_fuzzer.sh [SECONDS]
# Any crash, sanitizer report or wrong answer fails; the input that caused it
# is left in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "the fuzzing time must be a whole number of seconds, not '$seconds'" >&2; exit 2; }
cmake -S "$root" -B "$root/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DAVX_REPORT_FUZZ=ON -DAVX_REPORT_TESTS=OFF >/dev/null
cmake --build "$root/build-fuzz" --target scan_cpuinfo_fuzzer -j "$(nproc)" >/dev/null
# New inputs go to a scratch corpus; the seeds in the repository stay as they are.
corpus="$root/build-fuzz/corpus"
mkdir -p "$corpus" "$root/build-fuzz/findings"
echo "=== fuzzing scan_cpuinfo_for_neon for ${seconds}s" >&2
"$root/build-fuzz/tests/fuzz/scan_cpuinfo_fuzzer" -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$root/build-fuzz/findings/" \
  "$corpus" "$root/tests/fuzz/corpus" 2>"$root/build-fuzz/fuzz.log" ||
  { tail -n 40 "$root/build-fuzz/fuzz.log" >&2; exit 1; }
grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$root/build-fuzz/fuzz.log" >&2 || true
