#!/usr/bin/env bash
# The report at the edges of the process, natively:
#   edges.sh CASE BINARY [SHIM]
# CASE is alloc-1, alloc-2, alloc-3 (that large calloc fails, through the
# LD_PRELOAD shim), dev-full, dev-full-no-trial, closed-stdout, or
# flushed-before-kernel. Exits 77 when this machine cannot run the case.
set -u
case_name=$1 binary=$2 shim=${3:-}
grep -qw avx2 /proc/cpuinfo || { echo "this processor runs no AVX2 code: no trial here" >&2; exit 77; }

for name in $(compgen -e); do
  case $name in LIBYUV_*) unset "$name" ;; esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() {  # expect_file WHAT EXPECTED ACTUAL
  diff -u --label "expected $1" --label "actual $1" "$2" "$3" || fail "$1 differs"
}

"$binary" >"$work/normal" 2>"$work/normal.err" || fail "a plain run exits non-zero"
[ "$(tail -n 1 "$work/normal")" = "AVX2 YUV conversion complete, U = 128, V = 128" ] ||
  fail "a plain run shows no trial"
head -n -1 "$work/normal" >"$work/without_last_line"

case $case_name in
  alloc-[123])
    which=${case_name#alloc-}
    names=("" "the 1920 x 1080 ARGB frame (8294400 bytes)" "the U plane (518400 bytes)"
      "the V plane (518400 bytes)")
    AVX_REPORT_TEST_FAIL_CALLOC=$which LD_PRELOAD=$shim "$binary" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    expect_file "standard output" "$work/without_last_line" "$work/out"
    echo "avx_report: cannot allocate ${names[$which]}; conversion skipped" >"$work/want.err"
    expect_file "standard error" "$work/want.err" "$work/err"
    # And the shim sees every large block released on the normal path too.
    LD_PRELOAD=$shim "$binary" >"$work/out" 2>"$work/err" || fail "shim run failed"
    expect_file "standard output with the shim" "$work/normal" "$work/out"
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
    ;;
  dev-full | dev-full-no-trial)
    environment=()
    [ "$case_name" = dev-full-no-trial ] && environment=(LIBYUV_DISABLE_ASM=1)
    env "${environment[@]}" "$binary" >/dev/full 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    echo "avx_report: write error: No space left on device" >"$work/want.err"
    expect_file "standard error" "$work/want.err" "$work/err"
    ;;
  closed-stdout)
    "$binary" >&- 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    echo "avx_report: write error: Bad file descriptor" >"$work/want.err"
    expect_file "standard error" "$work/want.err" "$work/err"
    ;;
  flushed-before-kernel)
    # Stop at the kernel's first instruction and read what has reached the file.
    command -v gdb >/dev/null 2>&1 || { echo "gdb not found" >&2; exit 77; }
    gdb -q -batch -nx -ex 'break argb_rows_to_uv_avx2' \
      -ex "run > $work/out" -ex "shell cp $work/out $work/at_kernel" -ex 'kill' \
      "$binary" >"$work/gdb.log" 2>&1
    [ -f "$work/at_kernel" ] || fail "the breakpoint was never reached: $(cat "$work/gdb.log")"
    expect_file "output written when the kernel starts" "$work/without_last_line" "$work/at_kernel"
    ;;
  *) fail "unknown case $case_name" ;;
esac
