#!/usr/bin/env bash
# The report at the edges of the process, natively:
#   edges.sh CASE BINARY [SHIM]
# CASE is one of
#   alloc-1, alloc-2, alloc-3  that large calloc fails (through the LD_PRELOAD shim)
#   painted-frame              the shim hands the trial a painted frame instead of a zeroed one
#   dev-full, dev-full-no-trial, closed-stdout   the report cannot be written
#   reader-gone, reader-gone-sigpipe-ignored     the reader closed the pipe before the report
#   reader-stops-early         avx_report | head -n 1
#   flushed-before-kernel      the report has reached its file when the kernel starts
# The runner comes from AVX_REPORT_RUNNER (see runner.sh): a Windows program
# runs under Wine. tests/CMakeLists.txt registers only the cases a platform
# can have, and says why the others are left out. A case that needs the
# trial is skipped on a processor without AVX2.
set -u
case_name=$1 binary=$2 shim=${3:-}
source "$(dirname "$0")/../shell/runner.sh"
unset_override_variables
[ "$runner" = wine ] && require_wine
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# The U and V of one 2x2 block from the formula, in block_u and block_v:
#   block_chroma "B G R" "B G R" "B G R" "B G R"   (row 0 left, right; row 1 left, right)
# Each channel is rounded over the two rows, then over the pair; bash's >>
# shifts arithmetically, rounding toward minus infinity as the samples do.
block_chroma() {
  local -a p0 p1 q0 q1 m
  read -r -a p0 <<<"$1"
  read -r -a p1 <<<"$2"
  read -r -a q0 <<<"$3"
  read -r -a q1 <<<"$4"
  local c
  for c in 0 1 2; do
    m[c]=$(( (((p0[c] + q0[c] + 1) >> 1) + ((p1[c] + q1[c] + 1) >> 1) + 1) >> 1 ))
  done
  block_u=$(( ((112 * m[0] - 74 * m[1] - 38 * m[2]) >> 8) + 128 ))
  block_v=$(( ((112 * m[2] - 94 * m[1] - 18 * m[0]) >> 8) + 128 ))
}
expect_file() {  # expect_file WHAT EXPECTED ACTUAL
  diff -u --label "expected $1" --label "actual $1" "$2" "$3" || fail "$1 differs"
}
expect_text() {  # expect_text WHAT EXPECTED_TEXT ACTUAL_FILE
  printf '%s' "$2" >"$work/want"
  expect_file "$1" "$work/want" "$3"
}
needs_trial() {
  grep -qw avx2 /proc/cpuinfo || skip_test "this processor runs no AVX2 code: no trial here"
}
needs_shim() {
  [ -n "$shim" ] || fail "$case_name needs the allocation shim, which this build has not made"
}
# LD_PRELOAD splits its value at blanks and colons, so the shim is loaded
# from a path of ours rather than from wherever the checkout lives.
preload_shim() {
  [[ "$work" != *[[:space:]:]* ]] || fail "temporary folder $work holds a blank or a colon"
  ln -s "$shim" "$work/calloc_shim.so"
  echo "$work/calloc_shim.so"
}

run_here "$binary" >"$work/normal" 2>"$work/normal.raw_err" || fail "a plain run exits non-zero"
without_runner_noise <"$work/normal.raw_err" >"$work/normal.err"
[ ! -s "$work/normal.err" ] || fail "a plain run writes to standard error: $(cat "$work/normal.err")"
head -n -1 "$work/normal" >"$work/without_last_line"

case $case_name in
  alloc-[123])
    needs_shim
    needs_trial
    which=${case_name#alloc-}
    names=("" "the 1920 x 1080 ARGB frame (8294400 bytes)" "the U plane (518400 bytes)"
      "the V plane (518400 bytes)")
    preload=$(preload_shim)
    message="avx_report: cannot allocate ${names[$which]}; conversion skipped"
    AVX_REPORT_TEST_FAIL_CALLOC=$which LD_PRELOAD=$preload "$binary" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    expect_file "standard output" "$work/without_last_line" "$work/out"
    expect_text "standard error" "$message"$'\n' "$work/err"
    # Both streams into one file, as a terminal or a log shows them: the
    # report's lines come before the message that interrupts them.
    AVX_REPORT_TEST_FAIL_CALLOC=$which LD_PRELOAD=$preload "$binary" >"$work/merged" 2>&1
    { cat "$work/without_last_line"; echo "$message"; } >"$work/want_merged"
    expect_file "standard output and error in one stream" "$work/want_merged" "$work/merged"
    # And the shim sees every large block released on the normal path too.
    LD_PRELOAD=$preload "$binary" >"$work/out" 2>"$work/err" || fail "shim run failed"
    expect_file "standard output with the shim" "$work/normal" "$work/out"
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
    ;;
  painted-frame)
    # The samples printed must be the kernel's work on rows 0 and 1 of the
    # frame it was given, from its first pixel on. The shim paints row 0 red
    # with a green second pixel and black beyond, row 1 blue in its first
    # two pixels and black beyond, every later row white (calloc_shim.cpp),
    # so a wrong row stride or a frame read from one pixel on gives other
    # samples.
    needs_shim
    needs_trial
    preload=$(preload_shim)
    AVX_REPORT_TEST_PAINTED_FRAME=1 LD_PRELOAD=$preload "$binary" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "exit status $status, expected 0"
    cp "$work/without_last_line" "$work/want_out"
    # Block 0: row 0 red (B G R = 0 0 255) and green, row 1 blue twice.
    block_chroma "0 0 255" "0 255 0" "255 0 0" "255 0 0"
    echo "AVX2 YUV conversion complete, U = $block_u, V = $block_v" >>"$work/want_out"
    expect_file "standard output" "$work/want_out" "$work/out"
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
    ;;
  dev-full | dev-full-no-trial)
    environment=()
    [ "$case_name" = dev-full-no-trial ] && environment=(LIBYUV_DISABLE_ASM=1)
    (
      [ ${#environment[@]} -eq 0 ] || export "${environment[@]}"
      run_here "$binary"
    ) >/dev/full 2>"$work/raw_err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    without_runner_noise <"$work/raw_err" >"$work/err"
    echo "avx_report: write error: No space left on device" | as_platform_text - >"$work/want_err"
    expect_file "standard error" "$work/want_err" "$work/err"
    ;;
  closed-stdout)
    run_here "$binary" >&- 2>"$work/raw_err"
    status=$?
    [ $status -eq 1 ] || fail "exit status $status, expected 1"
    without_runner_noise <"$work/raw_err" >"$work/err"
    echo "avx_report: write error: Bad file descriptor" | as_platform_text - >"$work/want_err"
    expect_file "standard error" "$work/want_err" "$work/err"
    ;;
  reader-gone | reader-gone-sigpipe-ignored)
    # The read end is closed before the report starts: a filter dies of
    # SIGPIPE silently, or, where its parent ignores SIGPIPE, says so. A
    # Windows program has no SIGPIPE: its write fails, and the message
    # names the broken pipe.
    ignore=0
    [ "$case_name" = reader-gone-sigpipe-ignored ] && ignore=1
    command=("$binary")
    [ "$runner" = wine ] && command=("$wine_loader" "$binary")
    require_tool python3 python3
    python3 - "$ignore" "${command[@]}" >"$work/status" 2>"$work/raw_err" <<'PY' || fail "the pipe harness failed"
import os, signal, subprocess, sys
read_end, write_end = os.pipe()
os.close(read_end)
ignore = sys.argv[1] == "1"
run = subprocess.run(sys.argv[2:], stdout=write_end, stderr=subprocess.PIPE,
                     preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignore else None)
print(run.returncode)
sys.stderr.write(run.stderr.decode())
PY
    without_runner_noise <"$work/raw_err" >"$work/err"
    if [ "$runner" = wine ] || [ $ignore = 1 ]; then
      expect_text "exit status" "1"$'\n' "$work/status"
      echo "avx_report: write error: Broken pipe" | as_platform_text - >"$work/want_err"
      expect_file "standard error" "$work/want_err" "$work/err"
    else
      expect_text "exit status" "-13"$'\n' "$work/status"
      expect_file "standard error" /dev/null "$work/err"
    fi
    ;;
  reader-stops-early)
    # Whether the report is still writing when head leaves is a matter of
    # timing: it ends with 0 or by SIGPIPE (141), never with a message.
    "$binary" 2>"$work/err" | head -n 1 >"$work/out"
    status=${PIPESTATUS[0]}
    [ "$status" -eq 0 ] || [ "$status" -eq 141 ] || fail "exit status $status, expected 0 or 141"
    head -n 1 "$work/normal" >"$work/first_line"
    expect_file "what head read" "$work/first_line" "$work/out"
    [ ! -s "$work/err" ] || fail "standard error: $(cat "$work/err")"
    ;;
  flushed-before-kernel)
    # Stop at the kernel's first instruction and read what has reached the file.
    needs_trial
    require_tool gdb gdb
    gdb -q -batch -nx -ex 'break avx_report::argb_rows_to_uv_avx2' \
      -ex "run > '$work/out'" -ex "shell cp '$work/out' '$work/at_kernel'" -ex 'kill' \
      "$binary" >"$work/gdb.log" 2>&1
    [ -f "$work/at_kernel" ] || fail "the breakpoint was never reached: $(cat "$work/gdb.log")"
    expect_file "output written when the kernel starts" "$work/without_last_line" "$work/at_kernel"
    ;;
  *) fail "unknown case $case_name" ;;
esac
