"""avx_explain --json, read into the report's answers and the columns it
adds: the level, the hypervisor, the causes, and the need's answer."""
import json

from avx_report_fleet.report_reader import NotWhole


# avx_explain's reasons, shortened for a column; a feature not claimed by
# CPUID is the usual case and is named alone.
SHORT_WHY = [('not claimed by CPUID', ''), ('its register state not enabled', 'not enabled by the OS'),
             ('refused when run', 'refused when run'), ('masked for the loader', 'masked for the loader')]


def missing_feature(each):
    name, why = str(each['feature']), str(each['why'])
    for start, short in SHORT_WHY:
        if why.startswith(start):
            why = short
            break
    return '%s (%s)' % (name, why) if why else name


def read_explain(text):
    """The report's answers and the levels, hypervisor and causes from
    avx_explain --json; with --require, whether the need is met and the
    features in its way, with why for those the processor has."""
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
        need = facts['need']
        if need['require'] is not None:
            if not isinstance(need['met'], bool):
                raise ValueError('need.met %r' % need['met'])
            answers['meets_need'] = 'yes' if need['met'] else 'no'
            answers['missing'] = ' '.join(missing_feature(each) for each in need['missing'])
    except (ValueError, KeyError, TypeError, AttributeError) as problem:
        raise NotWhole("avx_explain's JSON is not whole: %s" % problem)
    return answers
