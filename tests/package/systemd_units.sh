#!/usr/bin/env bash
# The systemd units as installed:   systemd_units.sh BUILD_DIR
# systemd-analyze verify accepts the service and the timer (with the
# installed manual page their Documentation= names); the service's commands
# run the installed avx_explain and, with its two folders pointed at folders
# of this test, write a textfile promtool accepts and a feature file that
# starts with NFD's expiry directive, and nothing where a folder is missing.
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

# The service's commands, as systemd would run them, on this test's folders.
textfile=/var/lib/prometheus/node-exporter
features=/etc/kubernetes/node-feature-discovery/features.d
mapfile -t commands < <(sed -n "s/^ExecStart=\/bin\/sh -c '\(.*\)'$/\1/p" "$service")
[ ${#commands[@]} -eq 2 ] || fail "expected two ExecStart lines of /bin/sh -c, got ${#commands[@]}"
for command in "${commands[@]}"; do
  [[ "$command" == *"exec $prefix/bin/avx_explain "* ]] || fail "the service does not run the installed avx_explain: $command"
done
run_service() {  # run_service TEXTFILE_DIR NFD_DIR
  local command
  for command in "${commands[@]}"; do
    command=${command//$textfile/$1}
    command=${command//$features/$2}
    sh -c "$command" || return 1
  done
}
mkdir -p "$work/textfile" "$work/features.d"
run_service "$work/textfile" "$work/features.d" || fail "the service's commands failed"
promtool check metrics <"$work/textfile/avx_report.prom" || fail "promtool refuses the service's textfile"
head -n 1 "$work/features.d/avx-report" | grep -q '^# +expiry-time=' ||
  fail "the feature file does not start with the expiry: $(head -n 2 "$work/features.d/avx-report")"
run_service "$work/none" "$work/neither" || fail "with no folder, the commands failed"
{ [ ! -e "$work/none" ] && [ ! -e "$work/neither" ]; } || fail "the service made a folder that was not there"
{ grep -qx 'ConditionPathIsDirectory=|/var/lib/prometheus/node-exporter' "$service" &&
  grep -qx 'ConditionPathIsDirectory=|/etc/kubernetes/node-feature-discovery/features.d' "$service"; } ||
  fail "the service is not skipped where neither folder exists"
echo "the units verify, and the service writes both files"
