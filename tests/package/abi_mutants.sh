#!/usr/bin/env bash
# The ABI check catches what breaks callers, recorded or not:
#   abi_mutants.sh SOURCE_DIR WORK_DIR
# A copy of the tree, committed as the release, is changed as a careless
# change would: avx_report_has_cpu_flag takes and gives long instead of int,
# and AVX2's and BMI1's feature numbers swap places. Its shared library must
# fail the check with both named; recorded and committed, as
# scripts/update_abi.sh would record it, it must fail still, against the
# release's record; and the unchanged copy passes.
set -u
source_dir=$1 work=$2
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
require_tool abidw abigail-tools
require_tool git git
fail() { echo "FAIL: $*" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/tree"
# The tree as it stands, the files not yet committed included.
git -C "$source_dir" ls-files -co --exclude-standard -z |
  (cd "$source_dir" && xargs -0 tar -cf - --no-recursion) | tar -xf - -C "$work/tree" ||
  fail "cannot copy the tree"
tree=$work/tree
git_here() { git -C "$tree" -c user.name=test -c user.email=test@invalid "$@" >/dev/null; }
{ git_here init -q && git_here add -A && git_here commit -q -m release; } || fail "cannot commit the copy"

build() {  # build: the copy's shared library, nothing else
  cmake -S "$tree" -B "$work/build" -DAVX_REPORT_SHARED=ON -DAVX_REPORT_TESTS=OFF \
    -DAVX_REPORT_PROGRAM_ANALYSIS=OFF >"$work/configure.log" 2>&1 ||
    fail "cannot configure the copy: $(tail -n 5 "$work/configure.log")"
  cmake --build "$work/build" --target avx_report_shared -j "$(nproc)" >"$work/build.log" 2>&1 ||
    fail "cannot build the copy: $(tail -n 5 "$work/build.log")"
  library=$(readlink -f "$work/build/cpu/libavx_report.so")
}
check() {  # check: the copy's ABI check on the copy's library, its output in check.log
  bash "$tree/tests/package/abi_check.sh" "$library" "$tree" "$work/build/include" 1 >"$work/check.log" 2>&1
}
build
check || fail "the unchanged copy fails the check: $(cat "$work/check.log")"

sed -i 's/AVX_REPORT_API int avx_report_has_cpu_flag(int mask);/AVX_REPORT_API long avx_report_has_cpu_flag(long mask);/' "$tree/cpu/avx_report.h"
sed -i 's/^int avx_report_has_cpu_flag(int mask)/long avx_report_has_cpu_flag(long mask)/' "$tree/cpu/c_interface.cpp"
python3 - "$tree/cpu/x86_feature_table.h" <<'PY' || fail "cannot swap the rows"
import sys
path = sys.argv[1]
lines = open(path).read().split("\n")
avx2 = next(i for i, line in enumerate(lines) if line.startswith("  X(avx2,"))
bmi1 = next(i for i, line in enumerate(lines) if line.startswith("  X(bmi1,"))
lines[avx2], lines[bmi1] = lines[bmi1], lines[avx2]
open(path, "w").write("\n".join(lines))
PY
git -C "$tree" diff --quiet && fail "the changes did not apply"
build
expect_failure() {  # expect_failure WHEN
  check && fail "$1: the check passes"
  grep -q "avx_report_has_cpu_flag" "$work/check.log" ||
    fail "$1: the changed signature is not named: $(cat "$work/check.log")"
  grep -q "AVX_REPORT_FEATURE_AVX2 is 17, 16 in " "$work/check.log" ||
    fail "$1: the swapped number is not named: $(cat "$work/check.log")"
}
expect_failure "changed"
bash "$tree/scripts/abi_dump.sh" "$library" >"$tree/cpu/abi/libavx_report.so.1.abi"
bash "$tree/scripts/abi_numbers.sh" "$tree/cpu" "$work/build/include" >"$tree/cpu/abi/libavx_report.so.1.numbers"
git_here commit -q -a -m "the change, recorded"
expect_failure "recorded"
grep -q "against the record of commit" "$work/check.log" ||
  fail "recorded: not measured against the release's record: $(cat "$work/check.log")"
echo "the check fails on a changed signature and on swapped numbers, recorded or not"
