#!/usr/bin/env bash
# Runs a program under valgrind's memory checker; any error, or a leak of
# the kinds named, fails:   under_valgrind.sh LEAK_KINDS PROGRAM [ARGS...]
# (LEAK_KINDS as valgrind's --errors-for-leak-kinds: definite, all, ...).
# Standard output is set aside; valgrind's findings go to standard error.
set -u
source "$(dirname "$0")/require_tool.sh"
require_tool valgrind valgrind
leak_kinds=$1
shift
valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds="$leak_kinds" "$@" >/dev/null
