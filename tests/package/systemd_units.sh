#!/usr/bin/env bash
# The systemd units as installed:   systemd_units.sh BUILD_DIR
# systemd-analyze verify accepts the service and the timer (with the
# installed manual page their Documentation= names), and its offline
# security analysis rates the service's sandbox SAFE (2.0 at most). The
# service's command, the installed write-facts running the installed
# avx_explain, with its two folders pointed at folders of this test:
# - writes a textfile promtool accepts and a feature file that starts with
#   NFD's expiry directive, and nothing where a folder is missing;
# - attempts each write whatever the other did: when one fails, the other
#   file is still written, the command fails, and standard error names the
#   file and what avx_explain's status means, in the installed manual's
#   words (EXIT STATUS), for a real write that cannot be put in place and
#   for each failing status (an avx_explain that fails on purpose);
# - refuses a command line that is not pairs of format and file, status 2.
# The sandbox itself, under a real systemd, is boot.systemd_service.*'s.
set -u
build=$1
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool systemd-analyze systemd
require_tool man man-db
require_tool promtool prometheus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --component report >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
units=$prefix/lib/systemd/system
service=$units/avx-report.service
timer=$units/avx-report.timer
{ [ -f "$service" ] && [ -f "$timer" ]; } || fail "the units are not installed in $units"
MANPATH=$prefix/share/man systemd-analyze verify "$service" "$timer" >"$work/verify" 2>&1 ||
  fail "systemd-analyze verify: $(cat "$work/verify")"
[ ! -s "$work/verify" ] || fail "systemd-analyze verify says: $(cat "$work/verify")"
# --threshold counts tenths: 20 is an exposure of 2.0.
systemd-analyze security --offline=true --threshold=20 "$service" >"$work/security" 2>&1 ||
  fail "the service's sandbox is rated above 2.0: $(grep -E '^✗|Overall' "$work/security")"
grep -q 'Overall exposure level for avx-report.service: [0-9.]* SAFE' "$work/security" ||
  fail "systemd-analyze security does not rate the service: $(tail -n 3 "$work/security")"

# The service's command, as systemd would run it, on this test's folders.
textfile=/var/lib/prometheus/node-exporter
features=/etc/kubernetes/node-feature-discovery/features.d
mapfile -t commands < <(sed -n 's/^ExecStart=//p' "$service")
[ ${#commands[@]} -eq 1 ] || fail "expected one ExecStart line, got ${#commands[@]}"
read -ra command <<<"${commands[0]}"
write_facts=$prefix/libexec/avx-report/write-facts
explain=$prefix/bin/avx_explain
[ "${command[*]}" = "$write_facts $explain prometheus $textfile/avx_report.prom nfd $features/avx-report" ] ||
  fail "the service does not run the installed write-facts on the installed avx_explain: ${command[*]}"
[ -x "$write_facts" ] || fail "$write_facts is not executable"
run_service() {  # run_service TEXTFILE_DIR NFD_DIR [AVX_EXPLAIN]: its status; standard error in $work/err
  local word words=()
  for word in "${command[@]}"; do
    word=${word//$textfile/$1}
    word=${word//$features/$2}
    words+=("$word")
  done
  [ $# -lt 3 ] || words[1]=$3
  "${words[@]}" 2>"$work/err"
}
mkdir -p "$work/textfile" "$work/features.d"
run_service "$work/textfile" "$work/features.d" || fail "the service's command failed: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "the service's command wrote on standard error: $(cat "$work/err")"
promtool check metrics <"$work/textfile/avx_report.prom" || fail "promtool refuses the service's textfile"
head -n 1 "$work/features.d/avx-report" | grep -q '^# +expiry-time=' ||
  fail "the feature file does not start with the expiry: $(head -n 2 "$work/features.d/avx-report")"
run_service "$work/none" "$work/neither" || fail "with no folder, the command failed: $(cat "$work/err")"
{ [ ! -e "$work/none" ] && [ ! -e "$work/neither" ]; } || fail "the service made a folder that was not there"
{ grep -qx 'ConditionPathIsDirectory=|/var/lib/prometheus/node-exporter' "$service" &&
  grep -qx 'ConditionPathIsDirectory=|/etc/kubernetes/node-feature-discovery/features.d' "$service"; } ||
  fail "the service is not skipped where neither folder exists"

# What the installed manual says each failing status means: its EXIT STATUS
# entry's words up to the first comma or colon, in lower case.
zcat "$prefix/share/man/man1/avx_explain.1.gz" | awk '
  /^\.SH / { in_status = ($0 == ".SH EXIT STATUS") }
  in_status && previous == ".TP" && /^\.B [0-9]+$/ { status = $2; previous = $0; next }
  in_status && status != "" { sub(/[,:].*/, ""); print status "\t" tolower($0); status = "" }
  { previous = $0 }' >"$work/meanings"
meaning() { awk -F '\t' -v status="$1" '$1 == status { print $2 }' "$work/meanings"; }
for status in 2 3 4; do
  [ -n "$(meaning $status)" ] || fail "the manual's EXIT STATUS has no entry for $status: $(cat "$work/meanings")"
done

# One write fails, the other is written: FAILED's file fails, WRITTEN's
# file is written; the command fails with one line naming FAILED's file,
# its status and what that means.
expect_one_failure() {  # expect_one_failure FAILED_FILE WRITTEN_FILE STATUS MEANING [AVX_EXPLAIN]
  local failed=$1 written=$2 status=$3 meaning=$4
  shift 4
  local file
  for file in "$work/textfile/avx_report.prom" "$work/features.d/avx-report"; do
    [ -d "$file" ] || rm -f "$file"  # a folder in a file's place is a case's
  done
  run_service "$work/textfile" "$work/features.d" "$@" &&
    fail "the command succeeded although the write of $failed failed"
  [ -s "$written" ] || fail "$written was not written after the write of $failed failed: $(cat "$work/err")"
  grep -qxF "avx-report: $failed not written: ${1:-$explain} exited with status $status, $meaning" "$work/err" ||
    fail "standard error does not name $failed, status $status and \"$meaning\": $(cat "$work/err")"
  [ "$(grep -c '^avx-report: ' "$work/err")" -eq 1 ] || fail "more than one write was named: $(cat "$work/err")"
}
# A real failure: the textfile's name is taken by a folder, so avx_explain
# cannot put it in place, whoever runs the test.
rm "$work/textfile/avx_report.prom"
mkdir "$work/textfile/avx_report.prom"
touch "$work/textfile/avx_report.prom/keeps-it"
expect_one_failure "$work/textfile/avx_report.prom" "$work/features.d/avx-report" 3 "$(meaning 3)"
rm -r "$work/textfile/avx_report.prom"
# Each status, from an avx_explain that fails one format and runs the real
# one for the other.
cat >"$work/failing_explain" <<FAKE
#!/bin/sh
case " \$* " in
  *" --format \$FAIL_FORMAT "*)
    [ "\$FAIL_STATUS" != SEGV ] || kill -s SEGV \$\$
    exit "\$FAIL_STATUS" ;;
esac
exec "$explain" "\$@"
FAKE
chmod +x "$work/failing_explain"
export FAIL_FORMAT FAIL_STATUS
for case in "prometheus 2" "prometheus 3" "nfd 3" "nfd 4" "prometheus 1" "nfd SEGV"; do
  read -r FAIL_FORMAT FAIL_STATUS <<<"$case"
  status=$FAIL_STATUS meaning=$(meaning "$FAIL_STATUS")
  case $FAIL_STATUS in
    1) meaning="a status it has no meaning for here" ;;
    SEGV) status=139 meaning="it was ended by signal SIGSEGV" ;;
  esac
  if [ "$FAIL_FORMAT" = prometheus ]; then
    expect_one_failure "$work/textfile/avx_report.prom" "$work/features.d/avx-report" \
      "$status" "$meaning" "$work/failing_explain"
  else
    expect_one_failure "$work/features.d/avx-report" "$work/textfile/avx_report.prom" \
      "$status" "$meaning" "$work/failing_explain"
  fi
done

"$write_facts" "$explain" prometheus "$work/textfile/avx_report.prom" nfd >/dev/null 2>"$work/err"
status=$?
{ [ $status -eq 2 ] && grep -q '^usage: write-facts ' "$work/err"; } ||
  fail "write-facts with a format and no file after it: status $status, $(cat "$work/err")"
echo "the units verify, the sandbox is SAFE, and the service writes each file whatever the other did"
