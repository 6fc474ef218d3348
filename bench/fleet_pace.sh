#!/usr/bin/env bash
# The fleet play's pace against a plain SSH loop doing the same work (send
# the binary, run it, remove it), on namespaced SSH hosts made here
# (scripts/namespaced_hosts.sh); with --baseline, also against the play of an
# earlier commit, the two run in alternation. Prints the median time of each
# and the time per 1,000 hosts.
#   fleet_pace.sh [--hosts N] [--forks "5 25 50 100"] [--rounds R] [--baseline REV] STATIC_REPORT
# Needs root (the namespaces), ansible-core, openssh-server and iproute2.
set -u
hosts=200 forks_list="5 25 50 100" rounds=3 baseline=''
while [ $# -gt 1 ]; do
  case $1 in
    --hosts) hosts=$2 ;;
    --forks) forks_list=$2 ;;
    --rounds) rounds=$2 ;;
    --baseline) baseline=$2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 1 ] || { echo "usage: $0 [--hosts N] [--forks LIST] [--rounds R] [--baseline REV] STATIC_REPORT" >&2; exit 2; }
binary=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$here/..
[ "$(id -u)" -eq 0 ] || { echo "the namespaced hosts need root" >&2; exit 2; }
work=$(mktemp -d /tmp/fleet_pace.XXXXXX)
source "$here/../scripts/namespaced_hosts.sh"
source "$here/../scripts/operator_playbook.sh"
hosts_begin "$work" || exit 1
trap 'operator_connections_end "$work"; hosts_end; rm -rf "$work"' EXIT
# A controller of a few hundred hosts at a hundred forks holds a few
# thousand descriptors; each host is one neighbour entry.
ulimit -n 65536 2>/dev/null || ulimit -n "$(ulimit -Hn)"
sysctl -qw net.ipv4.neigh.default.gc_thresh1=1024 net.ipv4.neigh.default.gc_thresh2=2048 \
  net.ipv4.neigh.default.gc_thresh3=4096 2>/dev/null || true

echo "making $hosts hosts..." >&2
for index in $(seq "$hosts"); do host_up "$index" || exit 1; done
# shellcheck disable=SC2046 # one index per word
hosts_wait $(seq "$hosts")
{
  echo "all:"
  echo "  hosts:"
  for index in $(seq "$hosts"); do
    echo "    host$index:"
    host_inventory "$index"
  done
} >"$work/inventory.yml"
if [ -n "$baseline" ]; then
  mkdir -p "$work/baseline"
  git -C "$root" archive "$baseline" fleet/ansible | tar -x -C "$work/baseline" || exit 1
fi

ssh_options=$(operator_ssh_options "$work")
run_play() {  # run_play PLAYBOOK FORKS
  operator_playbook "$work" -f "$2" -i "$work/inventory.yml" "$1" -e "avx_report_binary=$binary" \
    -e "avx_report_csv=$work/fleet.csv" >"$work/play.log" 2>&1 ||
    echo "the play failed; see $work/play.log" >&2
  operator_connections_end "$work"
}
run_loop() {  # run_loop FORKS
  local index
  for index in $(seq "$hosts"); do host_address "$index"; done |
    xargs -P "$1" -I '{}' sh -c "ssh $ssh_options -i '$work/client_key' root@{} \
      'd=\$(mktemp -d) && cat >\"\$d/avx_report\" && chmod 700 \"\$d/avx_report\" && \"\$d/avx_report\"; rm -rf \"\$d\"' \
      <'$binary' >/dev/null 2>&1"
}
seconds() {  # seconds COMMAND...: the wall time, in seconds with two decimals
  local start end
  start=$(date +%s.%N)
  "$@"
  end=$(date +%s.%N)
  awk -v start="$start" -v end="$end" 'BEGIN { printf "%.2f\n", end - start }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
per_thousand() { awk -v t="$1" -v n="$hosts" 'BEGIN { printf "%.0f", t * 1000 / n }'; }

run_play "$root/fleet/ansible/avx_report.yml" 25  # known hosts, caches
printf '%-6s %-22s %-22s %s\n' forks "play s (per 1000)" "ssh loop s (per 1000)" \
  "${baseline:+baseline play s (per 1000)}"
for forks in $forks_list; do
  : >"$work/play.times"; : >"$work/loop.times"; : >"$work/baseline.times"
  for _ in $(seq "$rounds"); do
    seconds run_play "$root/fleet/ansible/avx_report.yml" "$forks" >>"$work/play.times"
    [ -z "$baseline" ] || seconds run_play "$work/baseline/fleet/ansible/avx_report.yml" "$forks" >>"$work/baseline.times"
    seconds run_loop "$forks" >>"$work/loop.times"
  done
  play=$(median <"$work/play.times") loop=$(median <"$work/loop.times")
  line=$(printf '%-6s %-22s %-22s' "$forks" "$play ($(per_thousand "$play"))" "$loop ($(per_thousand "$loop"))")
  if [ -n "$baseline" ]; then
    old=$(median <"$work/baseline.times")
    line="$line $old ($(per_thousand "$old")), the play takes $(awk -v a="$play" -v b="$old" 'BEGIN { printf "%.2f", a / b }')x"
  fi
  echo "$line"
done
