#!/usr/bin/env bash
# Namespaced SSH hosts of runs side by side:   hosts_subnet_test.sh WORK
# Two runs that begin together each hold a subnet of their own, and each
# reaches its own host 1 by its address while both are up; a subnet given
# by AVX_REPORT_HOSTS_SUBNET is taken as it is, and one that is no /16 of
# 10.0.0.0/8 is refused.
set -u
work=$1
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "the namespaced hosts need root"
rm -rf "$work" && mkdir -p "$work"

# One run: begins, starts host 1, says its address once sshd answers there,
# and keeps its host up until the file "$2/end" appears.
run() {
  # shellcheck disable=SC2016 # expanded by the inner shell
  bash -c '
    source "$1/../../scripts/namespaced_hosts.sh"
    hosts_begin "$2" || exit 1
    host_up 1 || exit 1
    hosts_wait 1
    host_address 1 >"$2/address"
    for _ in $(seq 600); do [ -e "$2/../end" ] && break; sleep 0.05; done
    hosts_end' run "$here" "$1" >"$1.log" 2>&1
}
mkdir -p "$work/a" "$work/b"
run "$work/a" & first=$!
run "$work/b" & second=$!
for _ in $(seq 400); do [ -s "$work/a/address" ] && [ -s "$work/b/address" ] && break; sleep 0.05; done
a=$(cat "$work/a/address" 2>/dev/null) b=$(cat "$work/b/address" 2>/dev/null)
reach() {
  python3 -c "import socket,sys; socket.create_connection((sys.argv[1], 22), 2).recv(4).startswith(b'SSH-') or sys.exit(1)" "$1"
}
reached_a=no reached_b=no
[ -n "$a" ] && reach "$a" && reached_a=yes
[ -n "$b" ] && reach "$b" && reached_b=yes
touch "$work/end"
wait "$first" "$second"
{ [ -n "$a" ] && [ -n "$b" ]; } || fail "a run did not bring its host up: $(cat "$work/a.log" "$work/b.log")"
[ "${a%.*.*}" != "${b%.*.*}" ] || fail "two runs side by side share the subnet ${a%.*.*}: $a and $b"
[ "$reached_a$reached_b" = yesyes ] || fail "a host is not reached while both runs are up ($a: $reached_a, $b: $reached_b)"
for claim in "/dev/shm/avx_report_hosts.${a%.*.*}" "/dev/shm/avx_report_hosts.${b%.*.*}"; do
  [ ! -e "$claim" ] || fail "the run's claim $claim is left behind"
done

# A subnet given, and one refused.
rm -rf "$work/a" "$work/end" && mkdir -p "$work/a" && touch "$work/end"
AVX_REPORT_HOSTS_SUBNET=10.77 run "$work/a" || fail "with AVX_REPORT_HOSTS_SUBNET=10.77: $(cat "$work/a.log")"
[ "$(cat "$work/a/address")" = 10.77.0.6 ] || fail "with AVX_REPORT_HOSTS_SUBNET=10.77 host 1 is at $(cat "$work/a/address")"
for wrong in 192.168 10.256 10 10.1.2; do
  rm -rf "$work/a" && mkdir -p "$work/a"
  AVX_REPORT_HOSTS_SUBNET=$wrong run "$work/a" && fail "AVX_REPORT_HOSTS_SUBNET=$wrong is taken"
  grep -q "AVX_REPORT_HOSTS_SUBNET=$wrong: give a /16 of 10.0.0.0/8 as 10.N" "$work/a.log" ||
    fail "AVX_REPORT_HOSTS_SUBNET=$wrong: $(cat "$work/a.log")"
done
echo "runs side by side hold subnets of their own: $a and $b"
