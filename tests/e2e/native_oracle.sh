#!/usr/bin/env bash
# Runs the report on this machine and checks it against the kernel's own view
# of the processor in /proc/cpuinfo, which shares no code with the report.
# The runner comes from AVX_REPORT_RUNNER (see runner.sh): a Windows program
# runs under Wine, and its CR LF line ends are set aside here.
set -u
source "$(dirname "$0")/../shell/runner.sh"
binary=$1
[ "$runner" = wine ] && require_wine
[ -r /proc/cpuinfo ] || { echo "FAIL: no /proc/cpuinfo to compare with (is /proc mounted?)" >&2; exit 1; }

flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
level=$(grep -m1 '^cpuid level' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')
has() { case $flags in *" $1 "*) return 0 ;; esac; return 1; }

# The kernel drops avx, avx2 and fma from its list when it does not save the
# YMM state, so these flags already include the operating system's part.
haswell=1
for flag in fma movbe avx2 bmi1 bmi2 abm; do has "$flag" || haswell=0; done
avx=0; has avx && avx=1
avx2=0; has avx2 && avx2=1

{
  [ "$haswell" = 1 ] || {
    for stage in "fma movbe:fma_movbe_osxsave_mask" "avx2 bmi1 bmi2:avx2_bmi12_mask" "abm:LZCNT"; do
      missing=0
      for flag in ${stage%%:*}; do has "$flag" || missing=1; done
      if [ "$missing" = 1 ]; then echo "No ${stage#*:}"; break; fi
    done
  }
  if [ "$haswell" = 1 ]; then echo "This CPU supports ISA extensions introduced in Haswell"
  else echo "This CPU does not support all ISA extensions introduced in Haswell"; fi
  echo "Maximum leaf: $level"
  if [ "$avx" = 1 ]; then echo "This CPU has AVX support according to libyuv"
  else echo "This CPU doesn't have AVX support according to libyuv"; fi
  if [ "$avx2" = 1 ]; then echo "This CPU has AVX2 support according to libyuv"
  else echo "This CPU doesn't have AVX2 support according to libyuv"; fi
  echo "Custom AVX check returns: $avx"
  echo "Custom AVX2 check returns: $avx2"
} >"${TMPDIR:-/tmp}/avx_report_expected.$$"

unset_override_variables
run_here "$binary" 2>/dev/null | tr -d '\r' >"${TMPDIR:-/tmp}/avx_report_actual.$$"
status=${PIPESTATUS[0]}
# Lines after the feature report belong to the conversion trial.
head -n "$(wc -l <"${TMPDIR:-/tmp}/avx_report_expected.$$")" "${TMPDIR:-/tmp}/avx_report_actual.$$" |
  diff -u --label "/proc/cpuinfo" --label "avx_report" "${TMPDIR:-/tmp}/avx_report_expected.$$" -
same=$?
rm -f "${TMPDIR:-/tmp}/avx_report_expected.$$" "${TMPDIR:-/tmp}/avx_report_actual.$$"
[ "$same" -eq 0 ] && [ "$status" -eq 0 ]
