#!/usr/bin/env bash
# avx-report.service under a real systemd: Debian's kernel in full-system
# QEMU with this machine's systemd as its init, and the report component
# installed under /usr as the package installs it (the unit, write-facts,
# the dynamic avx_explain):
#   service_case.sh BUILD_DIR CPU_MODEL LEVEL "CAUSES" [KERNEL_PARAMETER...]
# The machine runs service_machine/check.sh. With both folders root's and
# 0755:
# - systemctl start runs the hardened unit, which writes both files, byte
#   for byte what the same avx_explain writes unhardened (from a plain
#   service) on the same machine, NFD's expiry line masked; the textfile
#   gives the model's x86-64 LEVEL and names CAUSES;
# - in its sandbox (root in a user namespace, no capability) the folders
#   are still uid 0's, and it is uid 0;
# - with the textfile's folder 0555, which root without capabilities cannot
#   write, the unit fails, the feature file is still written, no temporary
#   file is left, and the journal names the textfile and status 3's meaning;
# - with the textfile's folder alone it succeeds; with neither folder it is
#   skipped, not failed, and makes none.
set -u
build=$1 model=$2 level=$3 causes=$4
shift 4
here=$(dirname "$0")
source "$here/boot_machine.sh"
require_tool systemctl systemd
require_tool journalctl systemd
require_tool promtool prometheus

root=$work/root
mkdir -p "$root"/usr/{bin,lib,lib64,sbin} "$root"/{etc,proc,sys,run,tmp,var}
for folder in bin lib lib64 sbin; do
  ln -s "usr/$folder" "$root/$folder"
done
DESTDIR=$root cmake --install "$build" --prefix /usr --component report >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"
# systemd and journald, and what the service and check.sh run.
programs=(/lib/systemd/systemd /lib/systemd/systemd-journald)
for program in systemctl journalctl dash cat chmod dirname id ls mkdir rm stat stty; do
  programs+=("$(command -v "$program")") || fail "no $program here"
done
for program in "${programs[@]}"; do
  mkdir -p "$root$(dirname "$program")"
  cp -L "$program" "$root$program" || fail "cannot copy $program"
done
copy_libraries "$root" "${programs[@]}" "$root/usr/bin/avx_explain" || fail "cannot copy the libraries"
ln -s dash "$root/usr/bin/sh"
ln -s /lib/systemd/systemd "$root/init"
cp /usr/lib/os-release "$root/usr/lib/os-release"
ln -s ../usr/lib/os-release "$root/etc/os-release"
printf 'root:x:0:0:root:/root:/bin/sh\nnobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n' >"$root/etc/passwd"
printf 'root:x:0:\nnogroup:x:65534:\n' >"$root/etc/group"
: >"$root/etc/machine-id"
: >"$root/etc/avx-report-test-machine"
units=$root/usr/lib/systemd/system
# journald, and the targets a service's default dependencies name.
for unit in systemd-journald.service systemd-journald.socket systemd-journald-dev-log.socket \
  systemd-journald-audit.socket sysinit.target basic.target sockets.target paths.target \
  timers.target slices.target local-fs.target swap.target shutdown.target; do
  cp "/lib/systemd/system/$unit" "$units/" || fail "no $unit here"
done
cp "$here/service_machine/check.service" "$here/service_machine/check.target" "$units/"
ln -s check.target "$units/default.target"
cp "$here/service_machine/check.sh" "$root/check.sh"

boot_machine "$root" "$model" loglevel=1 systemd.show_status=false "$@"

# expect_run NAME START_STATUS STATE SERVICE_LINES SYSTEMD_LINE FOLDERS
# What check.sh's run NAME showed: systemctl start's status, the unit's
# state after it, its processes' lines in the journal, one line of
# systemd's own about it, and the folders' listing.
failed=0
expect_run() {
  local name=$1 got
  grep -qx "=== $name start status $2 ===" "$work/serial" ||
    { echo "systemctl start ($name) did not end with $2: $(grep "^=== $name start status" "$work/serial")" >&2; failed=1; }
  got=$(section "$name start status [0-9]*" "$name service's lines")
  [ "$got" = "$3" ] || { echo "the unit after \"$name\" is \"$got\", expected \"$3\"" >&2; failed=1; }
  got=$(section "$name service's lines" "$name systemd's lines")
  [ "$got" = "$4" ] || { echo "its lines in the journal after \"$name\": \"$got\", expected \"$4\"" >&2; failed=1; }
  got=$(section "$name systemd's lines" "$name folders")
  grep -qxF "$5" <<<"$got" || { echo "systemd did not say \"$5\" after \"$name\": \"$got\"" >&2; failed=1; }
  got=$(section "$name folders" ".*")
  [ "$got" = "$6" ] || { echo "the folders after \"$name\": \"$got\", expected \"$6\"" >&2; failed=1; }
}
textfile=/var/lib/prometheus/node-exporter
features=/etc/kubernetes/node-feature-discovery/features.d
for format in prometheus nfd; do
  grep -qx "=== unhardened $format status 0 ===" "$work/serial" ||
    fail "the unhardened avx_explain --format $format failed: $(grep "^=== unhardened $format status" "$work/serial")"
done
both=$(printf '%s:\n%s\n%s:\n%s' "$textfile" avx_report.prom "$features" avx-report)
succeeded="avx-report.service: Deactivated successfully."
expect_run written 0 inactive "" "$succeeded" "$both"

section "hardened prometheus" "hardened nfd" >"$work/hardened.prom"
section "hardened nfd" "unhardened prometheus" >"$work/hardened.nfd"
section "unhardened prometheus" "unhardened nfd" >"$work/unhardened.prom"
section "unhardened nfd" "owners start status [0-9]*" >"$work/unhardened.nfd"
cmp "$work/unhardened.prom" "$work/hardened.prom" >&2 ||
  { diff -u --label unhardened --label hardened "$work/unhardened.prom" "$work/hardened.prom" >&2; failed=1; }
for kind in hardened unhardened; do
  # Only the expiry differs between two runs: it is computed from the clock.
  sed 's/^# +expiry-time=.*/# +expiry-time=(masked)/' "$work/$kind.nfd" >"$work/$kind.masked"
  grep -qx '# +expiry-time=(masked)' "$work/$kind.masked" || { echo "no expiry in the $kind feature file" >&2; failed=1; }
done
cmp "$work/unhardened.masked" "$work/hardened.masked" >&2 ||
  { diff -u --label unhardened --label hardened "$work/unhardened.masked" "$work/hardened.masked" >&2; failed=1; }
promtool check metrics <"$work/hardened.prom" >&2 || failed=1
grep -qx "avx_report_x86_64_level $level" "$work/hardened.prom" ||
  { echo "not the level of $model ($level): $(grep '^avx_report_x86_64_level' "$work/hardened.prom")" >&2; failed=1; }
named=$(sed -n 's/^avx_report_cause_info{cause="\(.*\)"} 1$/\1/p' "$work/hardened.prom" | sort | xargs)
[ "$named" = "$(xargs -n 1 <<<"$causes" | sort | xargs)" ] ||
  { echo "the textfile names the causes \"$named\", expected \"$causes\"" >&2; failed=1; }

expect_run owners 0 inactive "$(printf '%s 0\n%s 0\n0' "$textfile" "$features")" "$succeeded" "$both"

# avx_explain's own line first, in its words, then write-facts'.
explain_line=$(section "one failed service's lines" "one failed systemd's lines" | head -n 1)
[[ "$explain_line" == "avx_explain: "*"$textfile/avx_report.prom"* ]] ||
  { echo "avx_explain did not name the textfile first: \"$explain_line\"" >&2; failed=1; }
expect_run "one failed" 1 failed "$explain_line
avx-report: $textfile/avx_report.prom not written: /usr/bin/avx_explain exited with status 3, the output could not be written" \
  "avx-report.service: Main process exited, code=exited, status=1/FAILURE" \
  "$(printf '%s:\n%s:\n%s' "$textfile" "$features" avx-report)"
expect_run "textfile alone" 0 inactive "" "$succeeded" "$(printf '%s:\n%s' "$textfile" avx_report.prom)"
description=$(sed -n 's/^Description=//p' "$units/avx-report.service")
expect_run neither 0 inactive "" "avx-report.service - $description was skipped because no trigger condition checks were met." ""
[ "$failed" -eq 0 ] || echo "the machine's warnings: $(section warnings end)" >&2
exit $failed
