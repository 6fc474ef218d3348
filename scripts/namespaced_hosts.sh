# shellcheck shell=bash
# Sourced by the fleet test and the fleet benchmark: hosts reached over SSH as
# an operator reaches a fleet, each a network namespace of its own with its
# own sshd, joined to this machine by a veth pair (a /30 each, in a /16 of
# 10.0.0.0/8 that this run holds alone: AVX_REPORT_HOSTS_SUBNET, such as
# 10.213, or else the first of 10.200 to 10.254 that no address or route of
# this machine is in and no other run holds, so that runs side by side do not
# meet).
# Each sshd also has a mount namespace with a private /run (its privilege
# separation folder), so nothing is written outside the work folder. Needs
# root, ip (iproute2), unshare (util-linux) and sshd.
#
#   hosts_begin WORK              keys, the shared sshd settings, the subnet,
#                                 cleanup on exit
#   host_up INDEX [SETUP [SSHD_OPTION...]]
#                                 starts host INDEX (1..16000); SETUP is shell
#                                 run inside its namespaces before sshd starts,
#                                 each SSHD_OPTION a line added to its sshd_config
#   host_address INDEX            the host's address
#   hosts_wait INDEX...           until each host's sshd accepts connections
#   host_inventory INDEX          the inventory lines that reach the host as root
#   hosts_end                     stops every host and removes its link

hosts_work='' hosts_pids=() hosts_links=() hosts_subnet='' hosts_claim=''

# A run holds its subnet by a file naming its shell's PID, made under a lock
# in a folder every run on this machine sees; a claim whose run is gone is
# free again.
hosts_claim_subnet() {
  local folder=/dev/shm
  [ -w "$folder" ] || folder=${TMPDIR:-/tmp}
  if [ -n "${AVX_REPORT_HOSTS_SUBNET:-}" ]; then
    [[ $AVX_REPORT_HOSTS_SUBNET =~ ^10\.([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$ ]] || {
      echo "AVX_REPORT_HOSTS_SUBNET=$AVX_REPORT_HOSTS_SUBNET: give a /16 of 10.0.0.0/8 as 10.N" >&2
      return 1
    }
    hosts_subnet=$AVX_REPORT_HOSTS_SUBNET
    return 0
  fi
  local used octet claim holder
  exec {lock}>"$folder/avx_report_hosts.lock" || return 1
  flock "$lock" || return 1
  used=$({ ip -4 -o addr show; ip -4 route show table all; } 2>/dev/null)
  for octet in $(seq 200 254); do
    grep -qE "(^|[^0-9.])10\.$octet\." <<<"$used" && continue
    claim=$folder/avx_report_hosts.10.$octet
    holder=$(cat "$claim" 2>/dev/null)
    [ -n "$holder" ] && kill -0 "$holder" 2>/dev/null && continue
    echo $$ >"$claim" || break
    hosts_subnet=10.$octet hosts_claim=$claim
    break
  done
  exec {lock}>&-
  [ -n "$hosts_subnet" ] || { echo "no /16 of 10.200 to 10.254 is free for the hosts" >&2; return 1; }
}

hosts_begin() {
  hosts_work=$1
  hosts_claim_subnet || return 1
  mkdir -p "$hosts_work/hosts"
  ssh-keygen -q -t ed25519 -N '' -f "$hosts_work/host_key" <<<y >/dev/null || return 1
  ssh-keygen -q -t ed25519 -N '' -f "$hosts_work/client_key" <<<y >/dev/null || return 1
  cp "$hosts_work/client_key.pub" "$hosts_work/authorized_keys"
  # unshare makes the new namespace's mounts private, which needs / to be a
  # mount point. In a chroot it is not; there the mounts may stay as they are
  # only if none is shared (a chroot entered from a private namespace), so
  # that a host's mounts cannot show outside.
  hosts_propagation=private
  if ! unshare --mount --propagation private true 2>/dev/null; then
    if grep -q ' shared:' /proc/self/mountinfo; then
      echo "cannot give sshd a private /run: / is no mount point and mounts are shared" >&2
      return 1
    fi
    hosts_propagation=unchanged
  fi
  trap hosts_end EXIT
}

host_address() {  # the namespace's side of the /30
  local block=$(($1 * 4))
  echo "$hosts_subnet.$((block / 256)).$((block % 256 + 2))"
}

host_up() {
  local index=$1 setup=${2:-}
  shift 2 2>/dev/null || shift $#
  local block=$((index * 4)) folder=$hosts_work/hosts/$index
  local outside="$hosts_subnet.$((block / 256)).$((block % 256 + 1))" inside
  inside=$(host_address "$index")
  local link
  link=$(printf 'af%x-%d' $(($$ % 65536)) "$index")
  mkdir -p "$folder"
  {
    echo "ListenAddress $inside"
    echo "HostKey $hosts_work/host_key"
    echo "AuthorizedKeysFile $hosts_work/authorized_keys"
    echo "PidFile $folder/sshd.pid"
    echo "PermitRootLogin prohibit-password"
    echo "PasswordAuthentication no"
    echo "KbdInteractiveAuthentication no"
    echo "StrictModes no"
    echo "UsePAM no"
    echo "PrintMotd no"
    echo "PrintLastLog no"
    echo "UseDNS no"
    echo "MaxStartups 200"
    echo "Subsystem sftp internal-sftp"
    local option
    for option in "$@"; do echo "$option"; done
  } >"$folder/sshd_config"
  # The host waits for its end of the link, which this side moves in once
  # the namespace exists.
  # shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
  unshare --net --mount --propagation "$hosts_propagation" bash -c '
    link=$1p inside=$2 setup=$3 sshd=$4 config=$5
    for _ in $(seq 200); do ip link show "$link" >/dev/null 2>&1 && break; sleep 0.05; done
    ip link set lo up && ip addr add "$inside/30" dev "$link" && ip link set "$link" up || exit 1
    mount -t tmpfs tmpfs /run && mkdir -p /run/sshd || exit 1
    eval "$setup" || exit 1
    exec "$sshd" -D -e -f "$config"' \
    host "$link" "$inside" "$setup" "$(command -v sshd)" "$folder/sshd_config" \
    >"$folder/sshd.log" 2>&1 &
  local pid=$!
  hosts_pids+=("$pid")
  local own_namespace
  own_namespace=$(readlink /proc/self/ns/net)
  for _ in $(seq 200); do
    [ "$(readlink "/proc/$pid/ns/net" 2>/dev/null)" = "$own_namespace" ] || break
    sleep 0.01
  done
  ip link add "$link" type veth peer name "${link}p" netns "$pid" || return 1
  hosts_links+=("$link")
  ip addr add "$outside/30" dev "$link" && ip link set "$link" up
}

hosts_wait() {
  local index address
  for index in "$@"; do
    address=$(host_address "$index")
    for _ in $(seq 200); do
      python3 -c "import socket; socket.create_connection(('$address', 22), 0.2)" 2>/dev/null && break
      sleep 0.05
    done
  done
}

host_inventory() {
  echo "      ansible_host: $(host_address "$1")"
  echo "      ansible_user: root"
  echo "      ansible_ssh_private_key_file: \"$hosts_work/client_key\""
}

hosts_end() {
  local pid link
  for pid in "${hosts_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${hosts_pids[@]}"; do wait "$pid" 2>/dev/null; done
  for link in "${hosts_links[@]}"; do ip link del "$link" 2>/dev/null; done
  [ -z "$hosts_claim" ] || rm -f "$hosts_claim"
  hosts_pids=() hosts_links=() hosts_claim=''
}
