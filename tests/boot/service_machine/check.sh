#!/bin/sh
# The test machine's one job (run by check.service, see service_case.sh):
# avx-report.service started as an operator starts it, in each state of its
# folders, with what it did written to the serial console between markers.
# It makes and removes the agents' folders, so it runs only where
# service_case.sh made the machine.
[ -e /etc/avx-report-test-machine ] || { echo "check.sh: not the test machine" >&2; exit 1; }
# Bytes as written: no newline turned into CR LF, no colours.
stty -opost <&1
export SYSTEMD_COLORS=0
textfile=/var/lib/prometheus/node-exporter
features=/etc/kubernetes/node-feature-discovery/features.d
mark() { echo "=== $* ==="; }
show() { mark "$1"; cat "$2"; }
# systemctl start's status, the unit's state after it, the lines its
# processes and systemd wrote in the journal since the last run, and what
# the folders hold.
run() {
  systemctl start avx-report.service 2>/dev/null
  mark "$1 start status $?"
  systemctl is-failed avx-report.service
  systemctl reset-failed avx-report.service 2>/dev/null
  journalctl --sync
  mark "$1 service's lines"
  journalctl -q -o cat --cursor-file=/run/service.cursor _SYSTEMD_UNIT=avx-report.service
  mark "$1 systemd's lines"
  journalctl -q -o cat --cursor-file=/run/systemd.cursor UNIT=avx-report.service
  mark "$1 folders"
  for folder in "$textfile" "$features"; do
    [ ! -d "$folder" ] || { echo "$folder:"; ls -A "$folder"; }
  done
}

# The same avx_explain unhardened: from this plain service.
mkdir -p "$textfile" "$features" /unhardened
/usr/bin/avx_explain --format prometheus --output /unhardened/avx_report.prom
mark "unhardened prometheus status $?"
/usr/bin/avx_explain --format nfd --output /unhardened/avx-report
mark "unhardened nfd status $?"

run written
show "hardened prometheus" "$textfile/avx_report.prom"
show "hardened nfd" "$features/avx-report"
show "unhardened prometheus" /unhardened/avx_report.prom
show "unhardened nfd" /unhardened/avx-report

# The same unit, its command replaced: who owns what, seen from inside.
mkdir -p /run/systemd/system/avx-report.service.d
printf '%s\n' '[Service]' 'ExecStart=' \
  "ExecStart=/bin/sh -c 'stat -c \"%%n %%u\" $textfile $features; id -u'" \
  >/run/systemd/system/avx-report.service.d/owners.conf
systemctl daemon-reload
run owners
rm -r /run/systemd/system/avx-report.service.d
systemctl daemon-reload

rm "$textfile/avx_report.prom" "$features/avx-report"
chmod 0555 "$textfile"
run "one failed"
chmod 0755 "$textfile"
rm -r /etc/kubernetes
run "textfile alone"
rm -r /var/lib/prometheus
run neither
ls -d /var/lib/prometheus /etc/kubernetes 2>/dev/null
mark warnings
journalctl -b -p warning -o short-monotonic
mark end
