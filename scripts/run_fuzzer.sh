#!/usr/bin/env bash
# Fuzzes the cpuinfo scan and avx_explain's readers with libFuzzer for a
# bounded time each (default 60 s), in the fuzz preset's build:
#   bash scripts/run_fuzzer.sh [SECONDS]
# Findings land in build-fuzz/tests/fuzz/TARGET/findings/, the grown corpus
# in build-fuzz/tests/fuzz/TARGET/corpus/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
export FUZZ_SECONDS=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)" >/dev/null
ctest --preset fuzz --timeout $((FUZZ_SECONDS + 600))
