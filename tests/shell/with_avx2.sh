#!/usr/bin/env bash
# Runs a program that executes the AVX2 kernel on this processor:
#   with_avx2.sh PROGRAM [ARGS...]
# skipped (status 77) where this processor, or its OS, runs no AVX2 code;
# the emulated runs cover such machines. The runner comes from
# AVX_REPORT_RUNNER (see runner.sh): a Windows program runs under Wine.
set -u
source "$(dirname "$0")/runner.sh"
grep -qw avx2 /proc/cpuinfo || skip_test "this processor runs no AVX2 code"
[ "$runner" = wine ] && require_wine
run_here "$@" 2> >(without_runner_noise >&2)
