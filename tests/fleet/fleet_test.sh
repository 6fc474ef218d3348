#!/usr/bin/env bash
# The Ansible playbook on a table of hosts as fleets really differ:
#   fleet_test.sh STATIC_BINARY WORK_DIR
# One host is reached over SSH, through an sshd of the test's own on the
# loopback address with keys made for it; the others through the local
# connection. Each runs the report behind a launcher (qemu-x86_64 -cpu MODEL,
# so its report is known), or cannot: one port is closed, one launcher does
# not exist, one launcher prints a stored report in which every method says
# yes and the trial fails, and one a report whose trial line has no result. The CSV must hold each host's row as its
# expected report (tests/e2e/expected/) gives it, the play's output the
# table and the reasons, and the play must end non-zero. Everything the test
# and Ansible write goes into WORK_DIR.
set -u
binary=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
expected_dir=$here/../e2e/expected
source "$here/../shell/require_tool.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
require_tool ansible-playbook ansible-core
require_tool sshd openssh-server
require_tool ssh-keygen openssh-client
require_tool qemu-x86_64 qemu-user
require_tool unshare util-linux
require_tool mount mount
[ "$(id -u)" -eq 0 ] || skip_test "the SSH host needs root, for sshd's private /run"

rm -rf "$work"
mkdir -p "$work/home" "$work/ansible" "$work/remote-tmp" "$work/local-tmp"
for name in $(compgen -e); do
  case $name in LIBYUV_*) unset "$name" ;; esac
done

# The hosts: name | how it is reached | launcher | environment | expected report.
# A launcher of "stored:FILE" prints FILE instead of running the report.
stored=$work/all-yes-trial-failed.txt
head -n -1 "$expected_dir/Haswell.txt" >"$stored"
echo "AVX2 YUV conversion failed: illegal instruction" >>"$stored"
# As after an allocation failure: the trial's first line, no result.
cut_short=$work/trial-without-result.txt
head -n -1 "$expected_dir/Haswell.txt" >"$cut_short"
hosts=(
  "ssh_haswell_no_bmi2|ssh|qemu-x86_64 -cpu Haswell,-bmi2||$expected_dir/Haswell-no-bmi2.txt"
  "haswell|local|qemu-x86_64 -cpu Haswell||$expected_dir/Haswell.txt"
  "nehalem|local|qemu-x86_64 -cpu Nehalem||$expected_dir/Nehalem.txt"
  "refused|local|qemu-x86_64 -cpu qemu64,+avx,+avx2,+xsave||$expected_dir/qemu64-avx2-refused.txt"
  "haswell_avx2_disabled|local|qemu-x86_64 -cpu Haswell|LIBYUV_DISABLE_AVX2=1|$expected_dir/Haswell-disable-avx2.txt"
  "unreachable|closed-port|||unreachable"
  "broken_launcher|local|/nonexistent/launcher||error"
  "trial_fails|local|stored:$stored||$stored"
  "trial_without_result|local|stored:$cut_short||$cut_short"
)

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
ssh_port=$(free_port)
closed_port=$(free_port)

# The SSH host: sshd on the loopback address, in a mount namespace of its
# own with a private /run (its privilege separation folder); no terminal,
# so no login records.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key" || fail "ssh-keygen"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key" || fail "ssh-keygen"
cp "$work/client_key.pub" "$work/authorized_keys"
cat >"$work/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $ssh_port
HostKey $work/host_key
AuthorizedKeysFile $work/authorized_keys
PidFile $work/sshd.pid
PermitRootLogin prohibit-password
PasswordAuthentication no
KbdInteractiveAuthentication no
StrictModes no
UsePAM no
PermitTTY no
PrintMotd no
PrintLastLog no
UseDNS no
Subsystem sftp internal-sftp
EOF
# unshare makes the new namespace's mounts private, which needs / to be a
# mount point. In a chroot it is not; there the mounts may stay as they are
# only if none is shared (a chroot entered from a private namespace), so
# that the tmpfs cannot show outside.
propagation=private
if ! unshare --mount --propagation private true 2>/dev/null; then
  grep -q ' shared:' /proc/self/mountinfo &&
    fail "cannot give sshd a private /run: / is no mount point and mounts are shared"
  propagation=unchanged
fi
# shellcheck disable=SC2016 # expanded by the inner shell, from its arguments
unshare --mount --propagation "$propagation" bash -c \
  'mount -t tmpfs tmpfs /run && mkdir -p /run/sshd && exec "$0" -D -e -f "$1"' \
  "$(command -v sshd)" "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
trap 'kill "$sshd_pid" 2>/dev/null; wait "$sshd_pid" 2>/dev/null' EXIT
for _ in $(seq 100); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1', $ssh_port), 0.2)" 2>/dev/null && break
  kill -0 "$sshd_pid" 2>/dev/null || fail "sshd did not start: $(cat "$work/sshd.log")"
  sleep 0.1
done

# The inventory, in the table's order.
{
  echo "all:"
  echo "  hosts:"
  for line in "${hosts[@]}"; do
    IFS='|' read -r name reach launcher environment _ <<<"$line"
    echo "    $name:"
    case $reach in
      ssh)
        echo "      ansible_host: 127.0.0.1"
        echo "      ansible_port: $ssh_port"
        echo "      ansible_user: root"
        echo "      ansible_ssh_private_key_file: \"$work/client_key\""
        echo "      ansible_ssh_use_tty: false"
        ;;
      closed-port)
        echo "      ansible_host: 127.0.0.1"
        echo "      ansible_port: $closed_port"
        ;;
      local) echo "      ansible_connection: local" ;;
    esac
    case $launcher in
      stored:*)
        printf '      avx_report_launcher: "cat %q; true"\n' "${launcher#stored:}"
        ;;
      ?*) echo "      avx_report_launcher: \"$launcher\"" ;;
    esac
    if [ -n "$environment" ]; then
      echo "      avx_report_environment:"
      echo "        ${environment%%=*}: \"${environment#*=}\""
    fi
  done
} >"$work/inventory.yml"

# Ansible's folders, known hosts and SSH options all in the work folder;
# no persistent SSH connection to outlive the test; no terminal.
(
  cd "$work" || exit 1
  env HOME="$work/home" ANSIBLE_HOME="$work/ansible" ANSIBLE_LOCAL_TEMP="$work/local-tmp" \
    ANSIBLE_REMOTE_TEMP="$work/remote-tmp" ANSIBLE_SSH_CONTROL_PATH_DIR="$work/ansible/cp" \
    ANSIBLE_SSH_ARGS="-o ControlMaster=no -o UserKnownHostsFile=$work/known_hosts -o StrictHostKeyChecking=accept-new -o IdentitiesOnly=yes -o ConnectTimeout=5" \
    ANSIBLE_NOCOLOR=1 ANSIBLE_RETRY_FILES_ENABLED=false ANSIBLE_SSH_USETTY=false \
    ANSIBLE_PYTHON_INTERPRETER=auto_silent \
    ansible-playbook -i "$work/inventory.yml" "$here/../../fleet/ansible/avx_report.yml" \
    -e "avx_report_binary=$binary" >"$work/play.log" 2>&1
)
status=$?
[ $status -ne 0 ] || fail "the play ended with status 0 although hosts got no report"$'\n'"$(cat "$work/play.log")"

# A row from an expected report, read here on its own terms.
expected_row() {  # expected_row HOST REPORT_FILE_OR_KIND
  case $2 in
    unreachable | error) echo "$1,,,,,,,$2,,,no"; return ;;
  esac
  awk -v host="$1" '
    $0 == "This CPU supports ISA extensions introduced in Haswell" { haswell = 1 }
    $0 == "This CPU does not support all ISA extensions introduced in Haswell" { haswell = 0 }
    /^Maximum leaf: / { leaf = $3 }
    $0 == "This CPU has AVX support according to libyuv" { avx = 1 }
    $0 == "This CPU doesn'\''t have AVX support according to libyuv" { avx = 0 }
    $0 == "This CPU has AVX2 support according to libyuv" { avx2 = 1 }
    $0 == "This CPU doesn'\''t have AVX2 support according to libyuv" { avx2 = 0 }
    /^Custom AVX check returns: / { custom_avx = $5 }
    /^Custom AVX2 check returns: / { custom_avx2 = $5 }
    /^AVX2 YUV conversion complete, / { trial = "complete"; u = $7; sub(/,/, "", u); v = $10 }
    $0 == "AVX2 YUV conversion failed: illegal instruction" { trial = "failed" }
    END {
      if (trial == "") trial = "not run"
      agree = (haswell == avx2 && avx2 == custom_avx2 && trial != "failed") ? "yes" : "no"
      printf "%s,%s,%s,%s,%s,%s,%s,%s,%s,%s,%s\n", host, haswell, leaf, avx, avx2, custom_avx,
        custom_avx2, trial, u, v, agree
    }' "$2"
}
{
  echo "host,haswell,max_leaf,avx,avx2,custom_avx,custom_avx2,trial,u,v,agree"
  for line in "${hosts[@]}"; do
    IFS='|' read -r name _ _ _ report <<<"$line"
    expected_row "$name" "$report"
  done
} >"$work/expected.csv"
[ -f "$work/avx_report_fleet.csv" ] || fail "no CSV file: $(cat "$work/play.log")"
diff -u --label "expected rows" --label "the play's CSV" "$work/expected.csv" "$work/avx_report_fleet.csv" ||
  fail "the CSV differs; the play said:"$'\n'"$(cat "$work/play.log")"

# Every clause of agree is exercised, and the reasons and the table are shown.
for clause in ",yes$" "^ssh_haswell_no_bmi2,.*,no$" "^haswell_avx2_disabled,.*,no$" "^trial_fails,1,.*,1,failed,.*,no$" \
  "^trial_without_result,.*,not run,,,yes$"; do
  grep -q "$clause" "$work/avx_report_fleet.csv" || fail "no row matches $clause"
done
grep -q "unreachable (unreachable: .*127.0.0.1 port $closed_port" "$work/play.log" ||
  fail "the play does not give the unreachable host's reason:"$'\n'"$(cat "$work/play.log")"
grep -q "broken_launcher (error: exit status 127" "$work/play.log" ||
  fail "the play does not give the broken launcher's reason:"$'\n'"$(cat "$work/play.log")"
for line in "${hosts[@]}"; do
  grep -qE "\"${line%%|*} +" "$work/play.log" || fail "the play's table lacks ${line%%|*}"
done
echo "the playbook's table holds every host as expected; the play ended with status $status"
