#!/usr/bin/env bash
# Runs a program of this platform on this processor: run_here.sh PROGRAM [ARGS...]
# (a Windows program under Wine). The runner comes from AVX_REPORT_RUNNER
# (see runner.sh); Wine, where needed, must be installed (see require_tool.sh).
set -u
source "$(dirname "$0")/../shell/runner.sh"
[ "$runner" = wine ] && require_wine
run_here "$@" 2> >(without_runner_noise >&2)
