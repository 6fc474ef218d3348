"""A host's row of the table, judged from its run's answer: the report's
answers, or why there are none."""
from avx_report_fleet.explain_reader import read_explain
from avx_report_fleet.report_reader import NotWhole, read_report

REPORT_COLUMNS = ['host', 'haswell', 'max_leaf', 'avx', 'avx2', 'custom_avx', 'custom_avx2',
                  'trial', 'u', 'v', 'agree']
EXPLAIN_COLUMNS = ['x86_64_level', 'hypervisor', 'cause']
NEED_COLUMNS = ['meets_need', 'missing', 'need_from']
TRAILING_COLUMNS = ['reason', 'taken']
X86_MACHINES = {'x86_64', 'amd64', 'i386', 'i486', 'i586', 'i686', 'x86'}
# The signature of QEMU's translator, which emulates the processor instead of
# running on it.
EMULATOR_SIGNATURES = {'TCGTCGTCGTCG'}
# avx_explain --require's status when the need is not met: its JSON is whole.
NEED_NOT_MET = 1


class RunFailed(Exception):
    """The run itself failed; its output is no report."""


def columns_for(explain, need):
    return (REPORT_COLUMNS + (EXPLAIN_COLUMNS if explain else []) +
            (NEED_COLUMNS if need else []) + TRAILING_COLUMNS)


def judge(host, answer, explain, need=None):
    """One host's row (a map by column) from its run's answer; need, the
    build's need the play was given ({'require', 'from'}), or None."""
    row = dict.fromkeys(columns_for(explain, need), '')
    row.update(host=host, agree='no', taken=answer.get('taken', ''))
    outcome = answer.get('outcome')
    machine = answer.get('machine', '')
    retried = answer.get('attempts', 1) > 1
    tries = ' (%d attempts)' % answer['attempts'] if retried else ''
    if outcome in ('unreachable', 'error'):
        row.update(trial=outcome, reason=answer.get('reason', '') + tries)
        return row
    if outcome != 'ran':
        row.update(trial='error', reason='the play has no answer from this host')
        return row
    status = answer.get('status')
    stderr = [line.strip() for line in answer.get('stderr', '').splitlines() if line.strip()]
    said = ': ' + stderr[-1] if stderr else ''
    foreign = machine and machine not in X86_MACHINES
    answered = (0, NEED_NOT_MET) if explain and need else (0,)
    try:
        if status is None:
            raise RunFailed('the run left no exit status')
        if answer.get('elapsed') is not None and status != 0 and answer['elapsed'] >= answer.get('seconds', 0):
            raise RunFailed('timed out after %s s (avx_report_timeout); the run was ended' % answer['seconds'])
        if status not in answered:
            killed = ', killed by signal %d' % (status - 128) if 128 < status < 160 else ''
            raise RunFailed('exit status %d%s%s' % (status, killed, said))
        answers = read_explain(answer.get('stdout', '')) if explain else read_report(answer.get('stdout', ''))
        if need and answers.get('meets_need') != ('no' if status == NEED_NOT_MET else 'yes'):
            raise NotWhole('exit status %d, and the JSON says the need is%s met'
                           % (status, '' if answers.get('meets_need') == 'yes' else ' not'))
    except (RunFailed, NotWhole) as problem:
        reason = ('no whole report: %s' if isinstance(problem, NotWhole) else '%s') % problem
        if foreign or 'Exec format error' in said:
            row.update(trial='not x86', reason='the host is %s, no x86 machine: %s'
                       % (machine or 'unknown', reason))
        else:
            row.update(trial='error', reason=reason)
        row['reason'] += tries
        return row
    notes = [answers.pop('note')]
    for column in row:
        if column in answers:
            row[column] = str(answers[column])
    if need:
        row['need_from'] = need['from']
    emulated = foreign or row.get('hypervisor') in EMULATOR_SIGNATURES
    if emulated and explain:
        row['hypervisor'] += ' (CPU emulator)'
    if foreign:
        notes.append('ran under a CPU emulator: the host is %s' % machine)
    if retried:
        notes.append('reached on attempt %d' % answer['attempts'])
    row['reason'] = '; '.join(note for note in notes if note)
    row['agree'] = 'yes' if (answers['haswell'] == answers['avx2'] == answers['custom_avx2']
                             and answers['trial'] != 'failed') else 'no'
    return row


def kept_row(row, need):
    """A row of an earlier run, kept for a host this run left out, without
    its need's answer where that run asked about another need or none."""
    if not need or row.get('need_from') != need['from']:
        row.update(dict.fromkeys(NEED_COLUMNS, ''))
    return row


def has_whole_report(row):
    return row['trial'] not in ('unreachable', 'error', 'not x86')
