# The fleet's table, made once on the controller from every host's answer:
# each host's report (or avx_explain's JSON) is read here, judged whole or
# not, and becomes exactly one row; the CSV file is merged with the rows of
# hosts this run left out (--limit) and replaced in one step.
import csv
import io
import json
import os
import re
import tempfile
import time

from ansible.plugins.action import ActionBase

REPORT_COLUMNS = ['host', 'haswell', 'max_leaf', 'avx', 'avx2', 'custom_avx', 'custom_avx2',
                  'trial', 'u', 'v', 'agree']
EXPLAIN_COLUMNS = ['x86_64_level', 'hypervisor', 'cause']
TRAILING_COLUMNS = ['reason', 'taken']
ANSWER_COLUMNS = REPORT_COLUMNS[1:7]
X86_MACHINES = {'x86_64', 'amd64', 'i386', 'i486', 'i586', 'i686', 'x86'}
# The signature of QEMU's translator, which emulates the processor instead of
# running on it.
EMULATOR_SIGNATURES = {'TCGTCGTCGTCG'}

HASWELL = {'This CPU supports ISA extensions introduced in Haswell': 1,
           'This CPU does not support all ISA extensions introduced in Haswell': 0}
AVX = {'This CPU has AVX support according to libyuv': 1,
       "This CPU doesn't have AVX support according to libyuv": 0}
AVX2 = {'This CPU has AVX2 support according to libyuv': 1,
        "This CPU doesn't have AVX2 support according to libyuv": 0}
STAGE = re.compile(r'No (fma_movbe_osxsave_mask|check_xcr0_ymm|avx2_bmi12_mask|LZCNT)\Z')
MAX_LEAF = re.compile(r'Maximum leaf: (-?[0-9]+)\Z')
CUSTOM = {'avx': re.compile(r'Custom AVX check returns: ([01])\Z'),
          'avx2': re.compile(r'Custom AVX2 check returns: ([01])\Z')}
TRIAL_START = 'Attempting AVX2 YUV conversion'
TRIAL_COMPLETE = re.compile(r'AVX2 YUV conversion complete, U = ([0-9]+), V = ([0-9]+)\Z')
TRIAL_FAILED = 'AVX2 YUV conversion failed: illegal instruction'


class NotWhole(Exception):
    """The output is not a whole report."""


class RunFailed(Exception):
    """The run itself failed; its output is no report."""


def read_report(text):
    """The report's answers, line by line in the order the report prints
    them; NotWhole says where a cut, repeated or foreign report departs."""
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    position = [0]

    def take(what, accept):
        index = position[0]
        if index >= len(lines):
            raise NotWhole('the report ends before %s (line %d)' % (what, index + 1))
        found = accept(lines[index])
        if found is None:
            raise NotWhole('line %d should be %s: %r' % (index + 1, what, lines[index][:80]))
        position[0] += 1
        return found

    def match(pattern):
        return lambda line: pattern.match(line)

    answers = {'trial': 'not run', 'u': '', 'v': '', 'note': ''}
    if position[0] < len(lines) and STAGE.match(lines[0]):
        position[0] += 1
    answers['haswell'] = take('the Haswell verdict', HASWELL.get)
    answers['max_leaf'] = take('the maximum leaf', match(MAX_LEAF)).group(1)
    answers['avx'] = take("the flag set's AVX answer", AVX.get)
    answers['avx2'] = take("the flag set's AVX2 answer", AVX2.get)
    answers['custom_avx'] = int(take('the custom AVX check', match(CUSTOM['avx'])).group(1))
    answers['custom_avx2'] = int(take('the custom AVX2 check', match(CUSTOM['avx2'])).group(1))
    if answers['avx2'] == 1:
        take("the trial's first line", lambda line: line if line == TRIAL_START else None)
        if position[0] < len(lines):
            result = lines[position[0]]
            complete = TRIAL_COMPLETE.match(result)
            if complete:
                answers.update(trial='complete', u=complete.group(1), v=complete.group(2))
                position[0] += 1
            elif result == TRIAL_FAILED:
                answers['trial'] = 'failed'
                position[0] += 1
        if answers['trial'] == 'not run':
            # As after an allocation failure: the report goes on without it.
            answers['note'] = 'the trial started and gave no result'
    if position[0] < len(lines):
        raise NotWhole('line %d is more than the report prints: %r'
                       % (position[0] + 1, lines[position[0]][:80]))
    return answers


def read_explain(text):
    """The report's answers and the levels, hypervisor and causes from
    avx_explain --json."""
    try:
        facts = json.loads(text)
        report = facts['report']
        levels = facts['levels']
        answers = {
            'haswell': int(bool(report['haswell'])), 'max_leaf': str(int(report['max_leaf'])),
            'avx': int(bool(report['avx'])), 'avx2': int(bool(report['avx2'])),
            'custom_avx': int(report['custom_avx']), 'custom_avx2': int(report['custom_avx2']),
            'trial': str(report['trial']), 'note': ''}
        if answers['trial'] not in ('complete', 'failed', 'not run'):
            raise ValueError('trial %r' % answers['trial'])
        complete = answers['trial'] == 'complete'
        answers['u'] = str(int(report['u'])) if complete else ''
        answers['v'] = str(int(report['v'])) if complete else ''
        supported = [name for name, level in levels.items() if level['supported'] is True]
        answers['x86_64_level'] = max(supported) if supported else 'none'
        hypervisor = facts['hypervisor']
        answers['hypervisor'] = str(hypervisor['signature']) if hypervisor['present'] else 'none'
        answers['cause'] = ';'.join(str(cause) for cause in facts['causes'])
    except (ValueError, KeyError, TypeError, AttributeError) as problem:
        raise NotWhole("avx_explain's JSON is not whole: %s" % problem)
    return answers


def judge(host, answer, explain):
    """One host's row (a map by column) from its run's answer."""
    row = dict.fromkeys(REPORT_COLUMNS + EXPLAIN_COLUMNS + TRAILING_COLUMNS, '')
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
    try:
        if status is None:
            raise RunFailed('the run left no exit status')
        if answer.get('elapsed') is not None and status != 0 and answer['elapsed'] >= answer.get('seconds', 0):
            raise RunFailed('timed out after %s s (avx_report_timeout); the run was ended' % answer['seconds'])
        if status != 0:
            killed = ', killed by signal %d' % (status - 128) if 128 < status < 160 else ''
            raise RunFailed('exit status %d%s%s' % (status, killed, said))
        answers = read_explain(answer.get('stdout', '')) if explain else read_report(answer.get('stdout', ''))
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
    emulated = foreign or row['hypervisor'] in EMULATOR_SIGNATURES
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


def has_whole_report(row):
    return row['trial'] not in ('unreachable', 'error', 'not x86')


# A spreadsheet takes a field that starts with one of these for a formula;
# a leading apostrophe makes it text and leaves it readable.
FORMULA_START = ('=', '+', '-', '@', '\t', '\r')
NUMBER = re.compile(r'-?[0-9]+\Z')


def neutralise(field):
    if field.startswith(FORMULA_START) and not NUMBER.match(field):
        return "'" + field
    return field


def csv_text(columns, rows):
    """RFC 4180 quoting (a line feed ends each record, as it always did): a field quoted when it holds a
    comma, a quote or a line break, its quotes doubled."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator='\n', quoting=csv.QUOTE_MINIMAL)
    writer.writerow(columns)
    for row in rows:
        writer.writerow([neutralise(row.get(column, '')) for column in columns])
    return out.getvalue()


def earlier_rows(path, inventory):
    """The rows of an earlier table by inventory name (a name read back from
    its neutralised form); none if there is no readable table."""
    try:
        with open(path, newline='') as earlier:
            records = list(csv.DictReader(earlier))
    except (OSError, UnicodeDecodeError, csv.Error):
        return {}
    by_cell = {neutralise(host): host for host in inventory}
    rows = {}
    for record in records:
        host = by_cell.get(record.get('host') or '')
        if host is not None:
            rows[host] = {column: (value or '') for column, value in record.items() if column}
            rows[host]['host'] = host
            for column in rows[host]:
                value = rows[host][column]
                if column != 'host' and value.startswith("'") and value[1:].startswith(FORMULA_START):
                    rows[host][column] = value[1:]
    return rows


def summary_lines(rows, explain, kept):
    counts = {}
    for row in rows:
        if has_whole_report(row):
            key = 'agree' if row['agree'] == 'yes' else 'disagree'
        else:
            key = row['trial']
        counts[key] = counts.get(key, 0) + 1
    order = ['agree', 'disagree', 'error', 'unreachable', 'not x86']
    lines = ['%d host(s): %s' % (len(rows), ', '.join(
        '%d %s' % (counts[key], key) for key in order if counts.get(key)))]
    if explain:
        levels = {}
        for row in rows:
            if row.get('x86_64_level'):
                levels[row['x86_64_level']] = levels.get(row['x86_64_level'], 0) + 1
        lines.append('levels: ' + (', '.join('%d %s' % (levels[level], level)
                                             for level in sorted(levels, reverse=True)) or 'none known'))
    if kept:
        lines.append('%d row(s) kept from an earlier run, each with the time it was taken' % kept)
    return lines


def aligned(columns, rows):
    cells = [columns] + [[row.get(column, '') for column in columns] for row in rows]
    widths = [max(len(line[index]) for line in cells) for index in range(len(columns))]
    return ['  '.join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip() for line in cells]


def write_atomically(path, text):
    folder = os.path.dirname(path) or '.'
    handle, temporary = tempfile.mkstemp(dir=folder, prefix='.avx_report_fleet.')
    try:
        with os.fdopen(handle, 'w', newline='') as out:
            out.write(text)
        umask = os.umask(0)
        os.umask(umask)
        os.chmod(temporary, 0o666 & ~umask)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _supports_check_mode = True

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        task_vars = task_vars or {}
        explain = bool(self._templar.template(task_vars.get('avx_explain_binary') or ''))
        columns = REPORT_COLUMNS + (EXPLAIN_COLUMNS if explain else []) + TRAILING_COLUMNS
        hostvars = task_vars['hostvars']
        ran = list(task_vars['ansible_play_hosts_all'])
        inventory = list(task_vars['groups']['all'])
        path = self._templar.template(task_vars.get('avx_report_csv') or 'avx_report_fleet.csv')
        path = os.path.abspath(path)

        fresh = {}
        for host in ran:
            registered = hostvars[host].get('avx_report_result') or {}
            fresh[host] = judge(host, registered.get('avx_report') or {}, explain)
        kept = {host: row for host, row in earlier_rows(path, inventory).items() if host not in fresh}
        rows = [fresh.get(host) or kept[host] for host in inventory if host in fresh or host in kept]
        write_atomically(path, csv_text(columns, rows))

        missing = ['%s (%s: %s)' % (row['host'], row['trial'], row['reason'])
                   for row in rows if row['host'] in fresh and not has_whole_report(row)]
        # A thousand reasons are for the CSV file; the play's message names
        # the first few.
        shown = missing[:20] + (['and %d more (the reason column)' % (len(missing) - 20)]
                                if len(missing) > 20 else [])
        result.update(changed=False, csv_path=path, missing=shown, missing_count=len(missing),
                      table=aligned([c for c in columns if c != 'taken'], rows),
                      summary=summary_lines(rows, explain, len(kept)))
        return result
