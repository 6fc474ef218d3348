# Runs the static avx_report (or avx_explain --json) on one host in a single
# round trip and hands back what came out, unparsed: the table's task reads
# every host's answer at once on the controller.
#
# The binary travels on the standard input of one remote command, a POSIX
# shell script that stores it in the remote temporary folder, runs it under a
# time limit and frames what it printed with a marker no report can forge. The
# script always exits 0, so that an exit status of 255 can only mean that SSH
# itself failed; and without a terminal the run's standard error stays apart
# from its standard output.
import os
import re
import secrets
import shlex
import signal
import subprocess
import sys
import time

from ansible.errors import AnsibleConnectionFailure, AnsibleError

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from avx_report_fleet.action import FleetAction  # noqa: E402

REMOTE_SCRIPT = r'''
marker="=avx_report_fleet:$1=" base=$2 seconds=$3 size=$4 program=$5 run_line=$6
mark() { printf '%s %s\n' "$marker" "$*"; }
last_words() { printf '%s' "$1" | tail -n 1; }
case $base in "~") base=$HOME ;; "~/"*) base=$HOME/${base#"~/"} ;; esac
mark machine "$(uname -m 2>/dev/null || echo unknown)"
folder=$base/avx_report.$$.$(date +%s)
if ! problem=$({ mkdir -p "$base" && mkdir -m 700 "$folder"; } 2>&1); then
  cat >/dev/null
  mark error "cannot make a folder in $base: $(last_words "$problem")"
  exit 0
fi
trap 'rm -rf "$folder"' EXIT
if ! problem=$(cat 2>&1 >"$folder/binary"); then
  cat >/dev/null
  mark error "cannot store the binary in $base: $(last_words "$problem")"
  exit 0
fi
if [ "$(wc -c <"$folder/binary" | tr -d ' ')" != "$size" ]; then
  mark error "the binary arrived cut in $base"
  exit 0
fi
chmod 700 "$folder/binary"
run_limited() {
  if command -v timeout >/dev/null 2>&1; then
    timeout -k 5 "$seconds" sh -c "$run_line" "$program" "$folder/binary" </dev/null 2>"$folder/stderr"
    return
  fi
  sh -c "$run_line" "$program" "$folder/binary" </dev/null 2>"$folder/stderr" &
  pid=$!
  (
    i=0
    while [ "$i" -lt "$seconds" ]; do
      sleep 1
      kill -0 "$pid" 2>/dev/null || exit 0
      i=$((i + 1))
    done
    kill -TERM "$pid"
    sleep 5
    kill -KILL "$pid"
  ) </dev/null >/dev/null 2>&1 &
  wait "$pid"
}
start=$(date +%s)
{ run_limited; echo "$?" >"$folder/status"; } | head -c 65536 >"$folder/stdout"
mark status "$(cat "$folder/status" 2>/dev/null || echo none)" "$(($(date +%s) - start))"
mark stderr
tail -n 20 "$folder/stderr"
mark stdout
cat "$folder/stdout"
mark end
exit 0
'''

# What SSH says when a connection failed on the way and may work if tried
# again; a refused connection, a failed login or an unknown name will not.
TRANSIENT_FAILURE = re.compile(
    r'banner exchange|kex_exchange_identification|Connection reset|'
    r'Connection closed by|Connection timed out', re.IGNORECASE)
BROKEN_PIPE = re.compile(r'\[Errno 32\] Broken pipe')
SEND_FAILED = re.compile(r'^Data could not be sent to remote host "[^"]*"\. '
                         r'Make sure this host can be reached over ssh: ')
VARIABLE_NAME = re.compile(r'[A-Za-z_][A-Za-z0-9_]*\Z')


class HostDeadline(BaseException):
    """The host gave no answer in time (a BaseException, so that no
    connection plugin's own handling swallows it)."""


def descendants(pid):
    """The processes below pid, read from /proc (empty where there is none)."""
    children = {}
    try:
        entries = os.listdir('/proc')
    except OSError:
        return []
    for entry in entries:
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as stat:
                parent = int(stat.read().rsplit(')', 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(parent, []).append(int(entry))
    found, waiting = [], [pid]
    while waiting:
        for child in children.get(waiting.pop(), []):
            found.append(child)
            waiting.append(child)
    return found


class ActionModule(FleetAction):
    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        started = time.time()
        try:
            answer = self._answer(task_vars or {})
        except Exception as problem:  # a host's trouble never leaves the play
            answer = {'outcome': 'error', 'reason': 'the play could not run the report: %s' % problem}
        finally:
            self._end_master()
        answer.setdefault('taken', time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime(started)))
        result.update(changed=False, avx_report=answer)
        return result

    def _answer(self, task_vars):
        explain = self._var(task_vars, 'avx_explain_binary', '')
        program = 'avx_explain' if explain else 'avx_report'
        binary = explain or self._var(task_vars, 'avx_report_binary', '')
        answer = {'program': program}
        # Relative to the folder ansible-playbook runs in, whatever PWD says.
        with open(os.path.abspath(binary), 'rb') as source:
            payload = source.read()

        environment = self._var(task_vars, 'avx_report_environment', {})
        if not isinstance(environment, dict):
            raise ValueError('avx_report_environment is no map')
        exports = []
        for name, value in environment.items():
            if not VARIABLE_NAME.match(str(name)):
                raise ValueError('avx_report_environment: %r is no variable name' % name)
            exports.append('export %s=%s\n' % (name, shlex.quote(str(value))))
        launcher = str(self._var(task_vars, 'avx_report_launcher', '')).strip()
        seconds = int(self._var(task_vars, 'avx_report_timeout', 60))
        attempts = int(self._var(task_vars, 'avx_report_connect_attempts', 3))
        if seconds < 1 or attempts < 1:
            raise ValueError('avx_report_timeout and avx_report_connect_attempts must be at least 1')

        # The build's need, known once on the controller (avx_report_need.py).
        need = (task_vars.get('avx_report_need_result') or {}).get('need')
        arguments = ''
        if explain:
            arguments = ' --json' + (' --require ' + shlex.quote(need['require']) if need else '')

        nonce = secrets.token_hex(8)
        run_line = 'exec %s"$1"%s' % (launcher + ' ' if launcher else '', arguments)
        command = 'sh -c %s avx_report_fleet %s' % (
            shlex.quote(''.join(exports) + REMOTE_SCRIPT),
            ' '.join(shlex.quote(str(word)) for word in (
                nonce, self.get_shell_option('remote_tmp', default='~/.ansible/tmp'),
                seconds, len(payload), program, run_line)))

        # The remote script ends a hanging run itself; this limit is for a host
        # that hangs before the script starts (a login that never finishes).
        deadline = seconds + 15
        for attempt in range(1, attempts + 1):
            try:
                outcome = self._execute(command, payload, deadline)
            except AnsibleConnectionFailure as failure:
                reason = ' '.join(str(failure).split())
                # Ansible words it so when SSH failed before the binary could
                # be sent, which is every failure here: say what SSH said.
                reason = SEND_FAILED.sub('Failed to connect to the host via ssh: ', reason)
                if BROKEN_PIPE.search(reason):
                    said = self._why_not_reached(deadline)
                    if said is None and attempt < attempts:
                        # Reached now: the connection broke on the way.
                        time.sleep(attempt)
                        continue
                    reason = said or reason
                if attempt < attempts and TRANSIENT_FAILURE.search(reason):
                    time.sleep(attempt)
                    continue
                answer.update(outcome='unreachable', reason=reason, attempts=attempt)
                return answer
            except HostDeadline:
                answer.update(outcome='error', attempts=attempt,
                              reason='no answer within %d s; what runs there was left to the host' % deadline)
                return answer
            answer.update(self._unframe(outcome, nonce, seconds))
            answer['attempts'] = attempt
            return answer

    def _why_not_reached(self, deadline):
        """What SSH says of a host when sending the binary broke the pipe:
        an SSH that fails at once (a refused connection) can end before
        Ansible has written to it, and then its own words are lost. A
        command with nothing to send gets them; None if it reaches the host:
        then the connection broke on the way, as a dropped one does."""
        try:
            self._execute('exit 0', None, deadline)
        except AnsibleConnectionFailure as failure:
            return SEND_FAILED.sub('Failed to connect to the host via ssh: ', ' '.join(str(failure).split()))
        except HostDeadline:
            return None
        return None

    def _end_master(self):
        """Ends the host's SSH control master, which ControlPersist would
        keep for a while after the last use: no connection of the play
        outlives it. Another name for the same host may be using that master
        at this moment, so it is asked to take no more sessions and to leave
        when theirs end (a session given up on has ended by now)."""
        connection = self._connection
        if getattr(connection, 'transport', '') != 'ssh' or not hasattr(connection, '_build_command'):
            return
        try:
            host = connection.get_option('host') or self._play_context.remote_addr
            command = connection._build_command(connection.get_option('ssh_executable'),
                                                'ssh', '-O', 'stop', host)
            subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=10)
        except (OSError, ValueError, subprocess.SubprocessError, AnsibleError):
            pass

    def _execute(self, command, payload, deadline):
        def give_up(signum, frame):
            raise HostDeadline()
        previous = signal.signal(signal.SIGALRM, give_up)
        signal.alarm(deadline)
        try:
            return self._low_level_execute_command(command, sudoable=False, in_data=payload)
        except HostDeadline:
            for pid in descendants(os.getpid()):
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            raise
        finally:
            signal.alarm(0)
            signal.signal(signal.SIGALRM, previous)

    @staticmethod
    def _unframe(outcome, nonce, seconds):
        """What the remote script said, or why it said nothing."""
        marker = '=avx_report_fleet:%s= ' % nonce
        lines = outcome.get('stdout', '').split('\n')
        frame = [index for index, line in enumerate(lines) if line.startswith(marker)]
        said = {lines[index][len(marker):].split(' ', 1)[0]: index for index in frame}
        words = {key: lines[index][len(marker):].split(' ')[1:] for key, index in said.items()}
        answer = {'machine': ' '.join(words.get('machine', []))}
        if 'error' in said:
            answer.update(outcome='error', reason=' '.join(words['error']))
        elif 'end' not in said:
            stderr = outcome.get('stderr', '').strip().splitlines()
            answer.update(outcome='error', reason='the remote shell gave no whole answer: exit status %s%s' % (
                outcome.get('rc'), ': ' + stderr[-1].strip() if stderr else ''))
        else:
            status = words['status']
            answer.update(
                outcome='ran',
                status=int(status[0]) if status[0].isdigit() else None,
                elapsed=int(status[1]) if len(status) > 1 and status[1].isdigit() else None,
                seconds=seconds,
                stderr='\n'.join(lines[said['stderr'] + 1:said['stdout']]),
                stdout='\n'.join(lines[said['stdout'] + 1:said['end']]))
        return answer
