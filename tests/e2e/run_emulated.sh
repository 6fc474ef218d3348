#!/usr/bin/env bash
# Runs a test program on an emulated processor: run_emulated.sh MODEL PROGRAM [ARGS...]
# The runner comes from AVX_REPORT_RUNNER (see runner.sh), which must be
# installed (see require_tool.sh).
set -u
source "$(dirname "$0")/runner.sh"
model=$1
shift
require_runner
run_on_model "$model" "$@" 2> >(without_runner_noise >&2)
