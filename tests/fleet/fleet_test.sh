#!/usr/bin/env bash
# The Ansible playbook as an operator runs it, on hosts as fleets differ:
#   fleet_test.sh faults  REPORT EXPLAIN WORK_DIR
#   fleet_test.sh reruns  REPORT EXPLAIN WORK_DIR
#   fleet_test.sh explain REPORT EXPLAIN WORK_DIR
#   fleet_test.sh table   REPORT EXPLAIN WORK_DIR   (the table's rules, table_test.py)
#   fleet_test.sh need    - EXPLAIN WORK_DIR PROGRAMS_DIR
# REPORT and EXPLAIN are the static binaries, but for need, whose EXPLAIN is
# the dynamic one (which reads binaries) and PROGRAMS_DIR the test programs
# it reads. Everything the test and Ansible write goes into WORK_DIR.
#
# faults: hosts reached over SSH, each a network namespace with its own sshd
# (scripts/namespaced_hosts.sh) and Ansible's defaults (a PTY asked for,
# ControlPersist), and local hosts behind launchers (qemu-x86_64 -cpu MODEL,
# so that each report is known): a full remote temporary folder, one that
# cannot be made, a run that hangs, a login that hangs, a launcher that exits
# 255, a connection dropped before the banner, a closed port, a name with a
# comma, a quote and a leading "=", cut, doubled and foreign output, a host
# that is not x86 and one that emulates it. The play must end by itself,
# write one row per host as the expectations below give it, and fail.
# reruns: --limit keeps the other rows, --check gives the same table, an
# empty inventory fails and leaves the table as it was, relative paths follow
# the working folder and not PWD.
# explain: with avx_explain_binary, the level, hypervisor and cause of each
# emulated model, as the dynamic loader and the hand-written cases give them.
# need: the build's need as a level and as binaries on the controller (one
# marked x86-64-v3, one unmarked that uses AVX-512 and XOP), on models that
# meet it, lack it, and have it masked for the loader; each host's answer,
# the missing features, the evidence and the summary, and a need that
# cannot be known.
set -u
phase=$1 report=$2 explain=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)
root=$here/../..
expected_dir=$root/tests/e2e/expected
playbook=$root/fleet/ansible/avx_report.yml
source "$here/../shell/require_tool.sh"
source "$here/../../scripts/operator_playbook.sh"
fail() { echo "FAIL: $*" >&2; exit 1; }
require_tool ansible-playbook ansible-core
require_tool qemu-x86_64 qemu-user
require_tool python3 python3
if [ "$phase" = faults ]; then
  require_tool sshd openssh-server
  require_tool ssh-keygen openssh-client
  require_tool unshare util-linux
  require_tool ip iproute2
  require_tool mount mount
  [ "$(id -u)" -eq 0 ] || skip_test "the SSH hosts need root, for their network namespaces"
fi

rm -rf "$work"
mkdir -p "$work/home" "$work/ansible" "$work/remote-tmp" "$work/local-tmp"
for name in $(compgen -e); do
  case $name in LIBYUV_*) unset "$name" ;; esac
done

# Stored outputs, each printed by a launcher instead of a report.
stored() {  # stored NAME: the file's path, for a launcher to print
  echo "$work/stored-$1.txt"
}
head -n -1 "$expected_dir/Haswell.txt" >"$(stored trial-failed)"
echo "AVX2 YUV conversion failed: illegal instruction" >>"$(stored trial-failed)"
head -n -1 "$expected_dir/Haswell.txt" >"$(stored trial-without-result)"
head -n 6 "$expected_dir/Haswell.txt" >"$(stored cut)"
cat "$expected_dir/Haswell.txt" "$expected_dir/Haswell.txt" >"$(stored twice)"
echo "Segmentation fault" >"$(stored garbage)"
# A host that is no x86 machine: uname says so, and an x86 binary does not run.
mkdir -p "$work/arm-bin"
printf '#!/bin/sh\necho aarch64\n' >"$work/arm-bin/uname"
# shellcheck disable=SC2016 # the fake's own words, expanded when it runs
printf '#!/bin/sh\necho "$0: $1: Exec format error" >&2\nexit 126\n' >"$work/arm-bin/no-binfmt"
chmod +x "$work/arm-bin/uname" "$work/arm-bin/no-binfmt"
# An SSH that is refused and closes its input while it ends, as a real one
# can under load: the binary's write breaks the pipe, and only SSH's own
# words say why (seen on a busy machine as "[Errno 32] Broken pipe").
printf '#!/bin/sh\nexec 0<&-\necho "ssh: connect to host 192.0.2.1 port 22: Connection refused" >&2\nsleep 1\nexit 255\n' >"$work/ssh-refused-at-once"
chmod +x "$work/ssh-refused-at-once"
# And one whose first connection is dropped that way, the next ones passed
# to SSH: the host is reached on the next attempt.
# shellcheck disable=SC2016 # the fake's own words, expanded when it runs
printf '#!/bin/sh\nif [ ! -e "$0.dropped" ]; then\n  : >"$0.dropped"\n  exec 0<&-\n  echo "kex_exchange_identification: Connection closed by remote host" >&2\n  sleep 1\n  exit 255\nfi\nexec ssh "$@"\n' >"$work/ssh-dropped-once"
chmod +x "$work/ssh-dropped-once"

# The inventory and the expectations are written from one list; each entry:
#   name | reach | launcher | variables (YAML, ";"-separated) | expected | reason
# reach is local, ssh:INDEX (a namespaced host), or forwarded:INDEX (through
# the flaky forwarder). expected is an expected report, or unreachable,
# error, not x86; reason a regular expression (see check_table.py).
yaml_string() {  # a YAML double-quoted scalar
  local text=${1//\\/\\\\}
  printf '"%s"' "${text//\"/\\\"}"
}
write_inventory() {  # write_inventory ENTRY...
  local line name reach launcher variables expected reason variable
  : >"$work/expectations.tsv"
  {
    echo "all:"
    echo "  hosts:"
    for line in "$@"; do
      IFS='|' read -r name reach launcher variables expected reason <<<"$line"
      printf '    %s:\n' "$(yaml_string "$name")"
      case $reach in
        local)
          echo "      ansible_connection: local"
          echo "      ansible_remote_tmp: \"$work/remote-tmp\""
          ;;
        ssh:*)
          host_inventory "${reach#ssh:}"
          echo "      ansible_remote_tmp: \"$hosts_work/hosts/${reach#ssh:}/tmp\""
          ;;
        forwarded:*)
          host_inventory "${reach#forwarded:}"
          echo "      ansible_host: 127.0.0.1"
          echo "      ansible_port: $(cat "$work/forwarder.port")"
          echo "      ansible_remote_tmp: \"$hosts_work/hosts/${reach#forwarded:}/tmp\""
          ;;
      esac
      [ -z "$launcher" ] || printf '      avx_report_launcher: %s\n' "$(yaml_string "$launcher")"
      IFS=';' read -ra variables <<<"$variables"
      for variable in "${variables[@]}"; do echo "      $variable"; done
      printf '%s\t%s\t%s\n' "$name" "$expected" "$reason" >>"$work/expectations.tsv"
    done
  } >"$work/inventory.yml"
}

play() {  # play [ansible-playbook arguments...]: runs in WORK_DIR, output to play.log
  # (PWD is $play_pwd if set, as from a caller that did not keep it true)
  (
    cd "$work" || exit 1
    PWD=${play_pwd:-$work} operator_playbook "$work" "$@" >"$work/play.log" 2>&1
  )
}
check_table() {  # check_table [explain]
  python3 "$here/check_table.py" "$work/avx_report_fleet.csv" "$work/expectations.tsv" "$@" ||
    fail "the table differs; the play said:"$'\n'"$(cat "$work/play.log")"
}

qemu="qemu-x86_64 -cpu"
local_hosts=(
  "haswell|local|$qemu Haswell||$expected_dir/Haswell.txt|"
  "nehalem|local|$qemu Nehalem||$expected_dir/Nehalem.txt|"
  "refused|local|$qemu qemu64,+avx,+avx2,+xsave||$expected_dir/qemu64-avx2-refused.txt|"
  "haswell_avx2_disabled|local|$qemu Haswell|avx_report_environment: {LIBYUV_DISABLE_AVX2: \"1\"}|$expected_dir/Haswell-disable-avx2.txt|"
)

case $phase in
  table)
    # With the Python that Ansible itself runs on, whose modules the plugin imports.
    python=$(sed -n '1s/^#! *//p' "$(command -v ansible-playbook)")
    exec $python "$here/table_test.py" "$root/fleet/ansible"
    ;;
  faults)
    source "$here/../../scripts/namespaced_hosts.sh"
    hosts_begin "$work/ssh" || fail "cannot make the SSH hosts"
    host_up 1 || fail "host 1"
    full=$work/ssh/hosts/2/tmp
    host_up 2 "mkdir -p '$full' && mount -t tmpfs -o size=256k tmpfs '$full' && head -c 200k /dev/zero >'$full/filler'" ||
      fail "host 2"
    host_up 3 || fail "host 3"
    host_up 4 '' "ForceCommand sleep 600" || fail "host 4"
    host_up 5 || fail "host 5"
    host_up 6 || fail "host 6"
    # Host 7's address answers, nothing listens on port 22.
    host_up 7 'exec sleep 600' || fail "host 7"
    hosts_wait 1 2 3 4 5 6
    python3 "$here/flaky_forwarder.py" "$work/forwarder.port" 1 "$(host_address 6)" 22 &
    forwarder=$!
    # No SSH connection of the play's outlives the test.
    trap 'kill "$forwarder" 2>/dev/null; operator_connections_end "$work"; hosts_end' EXIT
    for _ in $(seq 100); do [ -s "$work/forwarder.port" ] && break; sleep 0.05; done
    write_inventory \
      "ssh_haswell_no_bmi2|ssh:1|$qemu Haswell,-bmi2||$expected_dir/Haswell-no-bmi2.txt|" \
      "=HYPERLINK(\"x\"),y|ssh:1|$qemu Haswell||$expected_dir/Haswell.txt|" \
      "full_tmp|ssh:2|||error|cannot store the binary in .*/hosts/2/tmp: .*No space left on device" \
      "hang|ssh:3|sleep 600.$$;|avx_report_timeout: 2|error|timed out after 2 s" \
      "login_hangs|ssh:4||avx_report_timeout: 2|error|no answer within 17 s" \
      "no_tmp_folder|ssh:5||ansible_remote_tmp: /proc/avx_report/tmp|error|cannot make a folder in /proc/avx_report/tmp: " \
      "launcher_255|ssh:5|sh -c 'echo the launcher refused >&2; exit 255'||error|exit status 255: the launcher refused$" \
      "dropped_once|forwarded:6|$qemu Haswell||$expected_dir/Haswell.txt|reached on attempt 2$" \
      "closed_port|ssh:7|||unreachable|Failed to connect to the host via ssh: .*port 22: Connection refused$" \
      "dropped_while_sent|ssh:6|$qemu Haswell|ansible_ssh_executable: $work/ssh-dropped-once|$expected_dir/Haswell.txt|reached on attempt 2$" \
      "refused_at_once|ssh:7||ansible_ssh_executable: $work/ssh-refused-at-once|unreachable|Failed to connect to the host via ssh: ssh: connect to host 192.0.2.1 port 22: Connection refused$" \
      "${local_hosts[@]}" \
      "broken_launcher|local|/nonexistent/launcher||error|exit status 127: .*/nonexistent/launcher: not found" \
      "trial_fails|local|cat $(stored trial-failed);||$(stored trial-failed)|" \
      "trial_without_result|local|cat $(stored trial-without-result);||$(stored trial-without-result)|the trial started and gave no result$" \
      "cut|local|cat $(stored cut);||error|no whole report: the report ends before the trial's first line \\(line 7\\)$" \
      "twice|local|cat $(stored twice);||error|no whole report: line 9 is more than the report prints" \
      "garbage|local|cat $(stored garbage);||error|no whole report: line 1 should be the Haswell verdict" \
      "not_x86|local|$work/arm-bin/no-binfmt|avx_report_environment: {PATH: \"$work/arm-bin:$PATH\"}|not x86|the host is aarch64, no x86 machine: exit status 126: .*Exec format error$" \
      "emulated_on_arm|local|$qemu Haswell|avx_report_environment: {PATH: \"$work/arm-bin:$PATH\"}|$expected_dir/Haswell.txt|ran under a CPU emulator: the host is aarch64$"
    play -i "$work/inventory.yml" "$playbook" -e "avx_report_binary=$report"
    status=$?
    [ $status -ne 0 ] || fail "the play ended with status 0 although hosts gave no report"$'\n'"$(cat "$work/play.log")"
    check_table
    grep -q "\"=HYPERLINK(\"\"x\"\"),y\"" "$work/avx_report_fleet.csv" &&
      fail "a host's name reaches the table as a formula"
    grep -q "^\"'=HYPERLINK(\"\"x\"\"),y\",1,13," "$work/avx_report_fleet.csv" ||
      fail "the name with a comma, a quote and a leading = is not quoted as RFC 4180 says"
    pgrep -fx "sleep 600.$$" >/dev/null && fail "the hanging run still runs after its time limit"
    # No SSH connection of the play outlives it, the hanging login's
    # included, and no host keeps the folder its run was stored in.
    masters=$(pgrep -af "$work/ansible/cp/")
    [ -z "$masters" ] || fail "SSH connections outlive the play:"$'\n'"$masters"
    left=$(find "$work/remote-tmp" "$work"/ssh/hosts/*/tmp -name 'avx_report.*' 2>/dev/null)
    [ -z "$left" ] || fail "the runs' folders are left on the hosts:"$'\n'"$left"
    grep -qF '"23 host(s): 7 agree, 4 disagree, 9 error, 2 unreachable, 1 not x86"' "$work/play.log" ||
      fail "the summary does not count the answers:"$'\n'"$(cat "$work/play.log")"
    grep -q "no whole report from 12 host(s): .*full_tmp (error: cannot store the binary" "$work/play.log" ||
      fail "the play's failure does not give the hosts' reasons:"$'\n'"$(cat "$work/play.log")"
    ;;
  reruns)
    # Relative paths, from the working folder, whatever PWD says.
    mkdir -p "$work/bin"
    cp "$report" "$work/bin/avx_report"
    write_inventory "${local_hosts[@]}"
    play_pwd=/nonexistent play -i inventory.yml "$playbook" -e avx_report_binary=bin/avx_report \
      -e avx_report_csv=fleet.csv
    status=$?
    [ $status -eq 0 ] || fail "the play on healthy hosts ended with status $status:"$'\n'"$(cat "$work/play.log")"
    mv "$work/fleet.csv" "$work/avx_report_fleet.csv" ||
      fail "no table where the working folder says:"$'\n'"$(cat "$work/play.log")"
    check_table

    # --limit: the hosts it ran get new rows, the others keep theirs. One
    # row is made stale by hand, so that only a fresh run can mend it.
    sed -i 's/^nehalem,.*$/nehalem,1,7,1,1,1,1,complete,1,2,yes,,2000-01-01T00:00:00Z/' "$work/avx_report_fleet.csv"
    grep '^haswell,' "$work/avx_report_fleet.csv" >"$work/haswell-row"
    play -i inventory.yml "$playbook" -e "avx_report_binary=$report" --limit nehalem
    status=$?
    [ $status -eq 0 ] || fail "the --limit run ended with status $status:"$'\n'"$(cat "$work/play.log")"
    check_table
    grep -qx "$(cat "$work/haswell-row")" "$work/avx_report_fleet.csv" ||
      fail "--limit nehalem changed haswell's row"

    # --check runs the report and gives the same table.
    sed -i 's/^nehalem,.*$/nehalem,1,7,1,1,1,1,complete,1,2,yes,,2000-01-01T00:00:00Z/' "$work/avx_report_fleet.csv"
    play -i inventory.yml "$playbook" -e "avx_report_binary=$report" --check
    status=$?
    [ $status -eq 0 ] || fail "the --check run ended with status $status:"$'\n'"$(cat "$work/play.log")"
    check_table

    # An inventory that names no host (mistyped) fails and leaves the table.
    cp "$work/avx_report_fleet.csv" "$work/before.csv"
    play -i missing.yml "$playbook" -e "avx_report_binary=$report"
    status=$?
    [ $status -ne 0 ] || fail "a mistyped inventory ended with status 0"
    grep -q "the inventory holds no host" "$work/play.log" ||
      fail "a mistyped inventory fails without saying so:"$'\n'"$(cat "$work/play.log")"
    cmp -s "$work/before.csv" "$work/avx_report_fleet.csv" || fail "a mistyped inventory changed the table"
    ;;
  explain)
    # Each model's level from the dynamic loader on it, its causes from the
    # avx_explain cases; under the user-mode emulator every model shows TCG.
    entries=() levels=()
    for model in Haswell Nehalem SandyBridge Haswell-level-6; do
      qemu_model=${model/-level-/,level=}
      level=$(qemu-x86_64 -cpu "$qemu_model" /lib64/ld-linux-x86-64.so.2 --help 2>/dev/null |
        python3 -c "import sys; sys.path.insert(0, '$root/tests/e2e'); sys.dont_write_bytecode = True
from loader_levels import highest_level; print(highest_level(sys.stdin.read()))")
      causes=$(awk -F'|' -v name="$model" '{ n = $1; c = $4; gsub(/^ +| +$/, "", n); gsub(/^ +| +$/, "", c) }
        n == name { gsub(/ +/, ";", c); print c }' "$root/tests/e2e/explain_cases.txt")
      [ -n "$causes" ] || fail "no explain case for $model"
      levels+=("$level")
      entries+=("$model|local|$qemu $qemu_model||$expected_dir/$model.txt;$level;TCGTCGTCGTCG (CPU emulator);$causes|")
    done
    entries+=("not_x86|local|$work/arm-bin/no-binfmt|avx_report_environment: {PATH: \"$work/arm-bin:$PATH\"}|not x86|the host is aarch64, no x86 machine: ")
    write_inventory "${entries[@]}"
    play -i inventory.yml "$playbook" -e "avx_explain_binary=$explain"
    status=$?
    [ $status -ne 0 ] || fail "the play ended with status 0 although a host is not x86"
    check_table explain
    counted=$(printf '%s\n' "${levels[@]}" | sort -r | uniq -c | awk '{ printf "%s%d %s", (NR > 1 ? ", " : ""), $1, $2 }')
    grep -qF "\"levels: $counted\"" "$work/play.log" ||
      fail "the summary does not count the levels:"$'\n'"$(cat "$work/play.log")"
    ;;
  need)
    programs=$5
    write_inventory \
      "haswell|local|$qemu Haswell|||" \
      "nehalem|local|$qemu Nehalem|||" \
      "haswell_masked|local|$qemu Haswell|avx_report_environment: {GLIBC_TUNABLES: \"glibc.cpu.hwcaps=-AVX2\"}||"
    # host | meets_need | missing | a piece of the reason, for each need.
    v3_missing="AVX AVX2 BMI1 BMI2 F16C FMA LZCNT MOVBE XSAVE"
    by_level="haswell|yes||
nehalem|no|$v3_missing|
haswell_masked|no|AVX2 (masked for the loader)|"
    need_play() {  # need_play EXPECTED EVIDENCE SUMMARY [ansible-playbook arguments...]
      local expected=$1 evidence=$2 summary=$3
      shift 3
      play -i "$work/inventory.yml" "$playbook" -e "avx_explain_binary=$explain" "$@" ||
        fail "the need play ($*) failed:"$'\n'"$(cat "$work/play.log")"
      python3 - "$work/avx_report_fleet.csv" "$expected" "$evidence" <<'CHECK' || fail "the need's table ($*) differs"
import csv, sys
table, expected, evidence = sys.argv[1], sys.argv[2], sys.argv[3]
rows = {row['host']: row for row in csv.DictReader(open(table, newline=''))}
wrong = False
for line in expected.splitlines():
    host, meets, missing, reason = line.split('|')
    row = rows.get(host, {})
    got = (row.get('meets_need'), row.get('missing'), row.get('need_from'))
    if got != (meets, missing, evidence) or reason not in row.get('reason', ''):
        print('%s: got %r, reason %r; expected %r, a reason with %r'
              % (host, got, row.get('reason'), (meets, missing, evidence), reason), file=sys.stderr)
        wrong = True
sys.exit(1 if wrong else 0)
CHECK
      grep -qF "$summary" "$work/play.log" ||
        fail "the summary does not count the hosts that would fail; expected $summary:"$'\n'"$(cat "$work/play.log")"
    }
    fails="2 would fail: nehalem: $v3_missing; haswell_masked: AVX2 (masked for the loader)"
    need_play "$by_level" "avx_report_need x86-64-v3" \
      "\"need x86-64-v3 (avx_report_need x86-64-v3): 1 host(s) meet it, $fails\"" \
      -e avx_report_need=x86-64-v3
    marked=$programs/marked_program_64
    need_play "$by_level" "the x86-64-v3 marker of $marked" \
      "\"need x86-64-v3 (the x86-64-v3 marker of $marked): 1 host(s) meet it, $fails\"" \
      -e "avx_report_need_binary=$marked" -e "avx_report_need_explain=$explain"
    # An unmarked program is judged by what its code uses: on these models,
    # neither AVX-512 nor AMD's XOP, whatever the level.
    unmarked=$programs/one_instruction_64
    evidence="the extensions the code of $unmarked uses (code behind run-time dispatch counts too, so this may ask for more than it needs)"
    need_play "haswell|no|AVX512F AVX512VL AVX512FP16 XOP|
nehalem|no|AVX AVX2 BMI2 F16C FMA MOVBE AVX512F AVX512VL AVX512FP16 XOP|" "$evidence" \
      "0 host(s) meet it, 2 would fail: haswell: AVX512F AVX512VL AVX512FP16 XOP; nehalem: AVX " \
      -e "avx_report_need_binary=$unmarked" -e "avx_report_need_explain=$explain" --limit haswell,nehalem
    # The row kept from the marker's run answers that need, not this one.
    python3 -c "import csv, sys
row = [row for row in csv.DictReader(open(sys.argv[1], newline='')) if row['host'] == 'haswell_masked'][0]
sys.exit(any(row[column] for column in ('meets_need', 'missing', 'need_from')))" "$work/avx_report_fleet.csv" ||
      fail "a row kept from another need's run still answers it: $(grep '^haswell_masked,' "$work/avx_report_fleet.csv")"

    # A need that cannot be known stops the play before any host runs.
    cp "$work/avx_report_fleet.csv" "$work/before.csv"
    for wrong in "avx_report_need=x86-64-v3|avx_explain_binary=|set avx_explain_binary too" \
      "avx_report_need_binary=$work/inventory.yml|avx_report_need_explain=$explain|--binary $work/inventory.yml: exit status 2: avx_explain: "; do
      IFS='|' read -r first second message <<<"$wrong"
      # (any file passes for the report, which never runs)
      ! play -i "$work/inventory.yml" "$playbook" -e "avx_explain_binary=$explain" -e "$first" -e "$second" \
        -e "avx_report_binary=$explain" || fail "the play with $first $second ended with status 0"
      grep -qF -- "$message" "$work/play.log" || fail "with $first $second the play does not say '$message':"$'\n'"$(cat "$work/play.log")"
      cmp -s "$work/before.csv" "$work/avx_report_fleet.csv" || fail "with $first $second the table was changed"
    done
    ;;
esac
echo "the play's table holds every host as expected; the play ended with status ${status:-0}"
