"""The play's summary of the table, and the table aligned for its output."""
from avx_report_fleet.rows import has_whole_report

# The hosts that would fail a need named in the summary; the rest are in the
# table.
NAMED_FAILURES = 10


def summary_lines(rows, explain, kept, need=None):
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
    if need:
        meet = [row for row in rows if row.get('meets_need') == 'yes']
        fail = [row for row in rows if row.get('meets_need') == 'no']
        unknown = len(rows) - len(meet) - len(fail)
        line = 'need %s (%s): %d host(s) meet it, %d would fail' % (
            need['require'], need['from'], len(meet), len(fail))
        if fail:
            named = ['%s: %s' % (row['host'], row['missing']) for row in fail[:NAMED_FAILURES]]
            if len(fail) > NAMED_FAILURES:
                named.append('and %d more' % (len(fail) - NAMED_FAILURES))
            line += ': ' + '; '.join(named)
        if unknown:
            line += '; %d unknown (no whole report)' % unknown
        lines.append(line)
    if kept:
        lines.append('%d row(s) kept from an earlier run, each with the time it was taken' % kept)
    return lines


def aligned(columns, rows):
    cells = [columns] + [[row.get(column, '') for column in columns] for row in rows]
    widths = [max(len(line[index]) for line in cells) for index in range(len(columns))]
    return ['  '.join(cell.ljust(width) for cell, width in zip(line, widths)).rstrip() for line in cells]
