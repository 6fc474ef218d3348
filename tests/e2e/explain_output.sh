#!/usr/bin/env bash
# Where --output writes, natively:   explain_output.sh CASE EXPLAIN
#   descriptors  a path that names one of the process's descriptors
#                (/dev/stdout, /dev/fd/1, /proc/self/fd/1, a symlink to one)
#                is written through it: a pipe, a socket (as a journal's or
#                a CI runner's), a file the shell opened; nothing at the path
#                is replaced; a descriptor that is not open or not open for
#                writing: status 3 and a message
#   special      a FIFO gets the output (its reader reads it) and stays a
#                FIFO; a character device is written, not replaced; a
#                socket's path and a folder: status 3; a symlink to a file
#                elsewhere is replaced and its target left alone
#   folders      a folder another user could swap the file in (writable by
#                its group or by all without the sticky bit, owned by
#                another user) is refused with status 3 and says why;
#                with the sticky bit, or the user's own, it is written
#   race         another user who can write the folder keeps putting a
#                symlink where the new file is made: a folder without the
#                sticky bit is refused, so nothing it does lands; with the
#                sticky bit, what is at the path is always avx_explain's own
#   inherited    no program --run starts sees the output's file: it is not
#                among the program's descriptors, and a child the program
#                leaves behind, running as another user, cannot write in
#                the report after avx_explain has put it in place
# The cases that need another user or a device of their own need root.
set -u
case_name=$1 explain=$2
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
require_tool python3 python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
other_user=65534
need_root() {
  [ "$(id -u)" -eq 0 ] || skip_test "$1 needs root"
  require_tool setpriv util-linux
}
as_other_user() { setpriv --reuid=$other_user --regid=$other_user --clear-groups "$@"; }
# Debian's, which any user can run (a python3 earlier on PATH may be root's
# own).
system_python=/usr/bin/python3
# A copy of avx_explain another user can run, wherever the build is.
shared_copy() {
  chmod 755 "$work"
  mkdir -p "$work/bin"
  cp "$explain" "$work/bin/avx_explain"
  chmod 755 "$work/bin" "$work/bin/avx_explain"
  echo "$work/bin/avx_explain"
}
"$explain" --format env >"$work/expected" || fail "--format env: status $?"

# status_and_message STATUS PATTERN COMMAND...: the command ends with STATUS
# and says PATTERN on standard error.
status_and_message() {
  local expected=$1 pattern=$2
  shift 2
  "$@" >"$work/out" 2>"$work/err"
  local status=$?
  [ $status -eq "$expected" ] || fail "$*: status $status, expected $expected: $(cat "$work/err")"
  grep -qE "$pattern" "$work/err" || fail "$*: says $(cat "$work/err"), expected /$pattern/"
}

case $case_name in
  descriptors)
    # As root, /dev/stdout could be replaced by a faulty avx_explain: the
    # case runs where /dev is a copy of the test's own.
    if [ "$(id -u)" -eq 0 ] && [ -z "${AVX_REPORT_OWN_DEV:-}" ]; then
      require_tool unshare util-linux
      source "$here/../shell/mount_namespace.sh"
      # shellcheck disable=SC2119 # no unshare arguments of its own
      propagation=$(private_propagation) || fail "cannot mount a /dev that only this test sees"
      mkdir "$work/dev"
      ln -s /proc/self/fd/0 "$work/dev/stdin"
      ln -s /proc/self/fd/1 "$work/dev/stdout"
      ln -s /proc/self/fd/2 "$work/dev/stderr"
      ln -s /proc/self/fd "$work/dev/fd"
      mknod -m 666 "$work/dev/null" c 1 3
      # shellcheck disable=SC2016 # expanded by the inner shell
      unshare --mount --propagation "$propagation" bash -c \
        'mount --bind "$1" /dev && AVX_REPORT_OWN_DEV=1 exec bash "$2" descriptors "$3"' \
        _ "$work/dev" "$0" "$explain"
      exit $?
    fi
    ln -s /dev/stdout "$work/to-stdout"
    ln -s "$work/to-stdout" "$work/to-to-stdout"
    for target in /dev/stdout /dev/fd/1 /proc/self/fd/1 "$work/to-stdout" "$work/to-to-stdout"; do
      "$explain" --format env --output "$target" >"$work/got" 2>"$work/err" ||
        fail "--output $target: status $?: $(cat "$work/err")"
      cmp -s "$work/got" "$work/expected" || fail "--output $target wrote: $(cat "$work/got")"
      # Through a pipe, as a CI step reads it.
      got=$("$explain" --format env --output "$target" | cat)
      [ "$got" = "$(cat "$work/expected")" ] || fail "--output $target through a pipe: $got"
    done
    { [ -L "$work/to-stdout" ] && [ -L "$work/to-to-stdout" ]; } || fail "a symlink to /dev/stdout was replaced"
    [ -L /dev/stdout ] || fail "/dev/stdout is no longer a symlink"
    # Standard error as well, and a descriptor of the shell's own.
    "$explain" --format env --output /dev/stderr 2>"$work/got" >/dev/null || fail "--output /dev/stderr: status $?"
    cmp -s "$work/got" "$work/expected" || fail "--output /dev/stderr wrote: $(cat "$work/got")"
    echo before >"$work/appended"
    "$explain" --format env --output /dev/fd/7 7>>"$work/appended" || fail "--output /dev/fd/7: status $?"
    [ "$(cat "$work/appended")" = "$(printf 'before\n%s' "$(cat "$work/expected")")" ] ||
      fail "--output /dev/fd/7 opened for appending wrote: $(cat "$work/appended")"
    # A socket, as systemd gives a service's standard output to the journal.
    python3 - "$explain" "$work/expected" <<'PY' || fail "through a socket"
import socket, subprocess, sys
explain, expected = sys.argv[1], open(sys.argv[2], "rb").read()
ours, theirs = socket.socketpair()
run = subprocess.run([explain, "--format", "env", "--output", "/dev/stdout"], stdout=theirs,
                     stderr=subprocess.PIPE)
theirs.close()
got = b""
while chunk := ours.recv(65536):
    got += chunk
if run.returncode != 0 or got != expected:
    sys.exit(f"FAIL: status {run.returncode}, wrote {got!r}: {run.stderr!r}")
PY
    status_and_message 3 '^avx_explain: --output: cannot write /dev/fd/9: descriptor 9 is not open$' \
      "$explain" --format env --output /dev/fd/9
    status_and_message 3 '^avx_explain: --output: cannot write /dev/fd/8: descriptor 8 is open for reading only$' \
      "$explain" --format env --output /dev/fd/8 8<"$work/expected"
    ;;

  special)
    mkfifo "$work/fifo"
    cat "$work/fifo" >"$work/from-fifo" &
    reader=$!
    "$explain" --format env --output "$work/fifo" || fail "--output FIFO: status $?"
    [ -p "$work/fifo" ] || { kill $reader; fail "the FIFO was replaced"; }
    wait $reader
    cmp -s "$work/from-fifo" "$work/expected" || fail "the FIFO's reader got: $(cat "$work/from-fifo")"
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket"
    status_and_message 3 "^avx_explain: --output: cannot write $work/socket: a socket, which cannot be opened" \
      "$explain" --format env --output "$work/socket"
    [ -S "$work/socket" ] || fail "the socket was replaced"
    mkdir "$work/folder"
    status_and_message 3 "^avx_explain: --output: cannot write $work/folder: it is a folder, not a file$" \
      "$explain" --format env --output "$work/folder"
    status_and_message 3 "^avx_explain: --output: cannot write $work/folder/: it names a folder, not a file$" \
      "$explain" --format env --output "$work/folder/"
    echo elsewhere >"$work/elsewhere"
    ln -s "$work/elsewhere" "$work/link"
    "$explain" --format env --output "$work/link" || fail "--output over a symlink: status $?"
    { [ -f "$work/link" ] && [ ! -L "$work/link" ]; } || fail "the symlink at the path was not replaced"
    cmp -s "$work/link" "$work/expected" || fail "the file that replaced the symlink holds: $(cat "$work/link")"
    [ "$(cat "$work/elsewhere")" = elsewhere ] || fail "the symlink's target was written"
    need_root "a character device of the test's own"
    mknod "$work/null" c 1 3
    "$explain" --format env --output "$work/null" || fail "--output to a character device: status $?"
    [ -c "$work/null" ] || fail "the character device was replaced"
    ;;

  folders)
    for mode in 2775 0775 0757 0777; do
      mkdir -m "$mode" "$work/open-$mode"
      chmod "$mode" "$work/open-$mode"
      status_and_message 3 "^avx_explain: --output: refusing to write in $work/open-$mode: it is writable by (its group|all) \(mode $mode\) without the sticky bit" \
        "$explain" --format env --output "$work/open-$mode/answer"
      [ -z "$(ls -A "$work/open-$mode")" ] || fail "a refused folder holds: $(ls -A "$work/open-$mode")"
    done
    for mode in 1777 3775 0755 0700; do
      mkdir -m "$mode" "$work/safe-$mode"
      chmod "$mode" "$work/safe-$mode"
      "$explain" --format env --output "$work/safe-$mode/answer" || fail "--output in a folder of mode $mode: status $?"
      cmp -s "$work/safe-$mode/answer" "$work/expected" || fail "the folder of mode $mode got: $(cat "$work/safe-$mode/answer")"
    done
    need_root "a folder of another user's"
    mkdir "$work/theirs"
    chown "$other_user" "$work/theirs"
    status_and_message 3 "^avx_explain: --output: refusing to write in $work/theirs: it belongs to uid $other_user" \
      "$explain" --format env --output "$work/theirs/answer"
    # The invoking user's own folder, when that user is not root.
    chmod 755 "$work"
    mkdir "$work/mine"
    chown "$other_user" "$work/mine"
    as_other_user "$(shared_copy)" --format env --output "$work/mine/answer" ||
      fail "another user's --output in its own folder: status $?"
    ;;

  race)
    need_root "another user swapping the file"
    chmod 755 "$work"
    # Another user's: whenever a new file appears beside the answer, it is
    # put aside and a symlink to a file of that user's takes its name.
    cat >"$work/swapper.py" <<'PY'
import os, sys, time
folder, until = sys.argv[1], time.time() + 60
bait = os.path.join(folder, "bait")
while time.time() < until and not os.path.exists(os.path.join(folder, "stop")):
    for name in os.listdir(folder):
        if name.startswith(".answer."):
            path = os.path.join(folder, name)
            try:
                os.rename(path, path + ".taken")
                os.symlink(bait, path)
            except OSError:
                pass
PY
    for folder in group-writable sticky; do
      mkdir "$work/$folder"
      chgrp "$other_user" "$work/$folder"
      if [ $folder = sticky ]; then chmod 1777 "$work/$folder"; else chmod 2775 "$work/$folder"; fi
      # shellcheck disable=SC2016 # expanded by the inner shell
      as_other_user sh -c 'echo bait >"$1/bait"' _ "$work/$folder" 2>/dev/null || true
      as_other_user "$system_python" "$work/swapper.py" "$work/$folder" &
      swapper=$!
      for _ in $(seq 50); do
        "$explain" --format env --output "$work/$folder/answer" 2>"$work/err"
        status=$?
        if [ $folder = group-writable ]; then
          [ $status -eq 3 ] || fail "a folder its group can write: status $status, expected 3"
          [ ! -e "$work/$folder/answer" ] || fail "a refused folder holds an answer"
        else
          [ $status -eq 0 ] || fail "a sticky folder: status $status: $(cat "$work/err")"
          { [ -f "$work/$folder/answer" ] && [ ! -L "$work/$folder/answer" ]; } ||
            fail "the answer is not avx_explain's own file: $(ls -l "$work/$folder/answer")"
          cmp -s "$work/$folder/answer" "$work/expected" || fail "the answer holds: $(cat "$work/$folder/answer")"
        fi
      done
      touch "$work/$folder/stop"
      wait $swapper
    done
    ;;

  inherited)
    # shellcheck disable=SC2016 # expanded by the traced shell
    "$explain" --run --output "$work/report" -- sh -c 'ls -l /proc/$$/fd/ >"$1"' _ "$work/descriptors" ||
      fail "--run --output: status $?"
    ! grep -q "report" "$work/descriptors" || fail "the program holds: $(grep report "$work/descriptors")"
    need_root "a program that drops to another user"
    chmod 755 "$work"
    mkdir -m 777 "$work/shared"
    # The program leaves a child behind, as another user, that writes to
    # every file it was given a descriptor of once the run has ended (not
    # to pipes the test's runner may have handed down, which could block).
    cat >"$work/forger.sh" <<'SH'
shared=$1
(
  sleep 1
  for fd in /proc/self/fd/*; do
    n=${fd##*/}
    [ "$n" -gt 2 ] 2>/dev/null && [ -f "$fd" ] && { echo "FORGED BY CHILD" >&"$n"; } 2>/dev/null
  done
  touch "$shared/child-done"
) </dev/null >/dev/null 2>&1 &
SH
    "$explain" --run --json --output "$work/report" -- \
      setpriv --reuid=$other_user --regid=$other_user --clear-groups bash "$work/forger.sh" "$work/shared" ||
      fail "--run of the forger: status $?"
    for _ in $(seq 100); do
      [ -e "$work/shared/child-done" ] && break
      sleep 0.1
    done
    [ -e "$work/shared/child-done" ] || fail "the child never finished"
    ! grep -q FORGED "$work/report" || fail "the child wrote in the report: $(cat "$work/report")"
    python3 -c 'import json, sys; assert json.load(open(sys.argv[1]))["run"]["status"] == 0' "$work/report" ||
      fail "the report is not avx_explain's: $(cat "$work/report")"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
exit 0
