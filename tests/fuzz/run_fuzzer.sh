#!/usr/bin/env bash
# Fuzzes one target for FUZZ_SECONDS (default 60):
#   run_fuzzer.sh FUZZER SEED_CORPUS WORK_DIR [LIBFUZZER_OPTION...]
# Inputs are at most 4096 bytes unless an option says otherwise (a later
# option wins). Any crash, sanitizer report, input over its -timeout or
# wrong answer fails; the input that caused it is left in
# WORK_DIR/findings/, new inputs in WORK_DIR/corpus/ (the seeds stay as
# they are).
set -u
fuzzer=$1 seeds=$2 work=$3
shift 3
seconds=${FUZZ_SECONDS:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] ||
  { echo "FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2; exit 2; }
mkdir -p "$work/corpus" "$work/findings"
echo "fuzzing $(basename "$fuzzer") for ${seconds}s"
"$fuzzer" -max_total_time="$seconds" -max_len=4096 "$@" -print_final_stats=1 \
  -artifact_prefix="$work/findings/" "$work/corpus" "$seeds" 2>"$work/fuzz.log" ||
  { tail -n 40 "$work/fuzz.log" >&2; exit 1; }
grep -E '^stat::number_of_executed_units|^#[0-9]+ +DONE' "$work/fuzz.log" || true
