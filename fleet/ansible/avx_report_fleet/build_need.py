"""The need of the build an operator means to ship, as avx_explain
--require takes it on every host: a level or features given, or read once
off a binary on the controller with avx_explain --binary."""
import json
import subprocess

# Beyond x86-64-v1 a marker is what the loader checks before the program
# runs; v1 itself is on every program Debian's toolchain links.
BASELINE_MARKER = 'x86-64-v1'


class NeedError(Exception):
    """The need cannot be known; the play stops before any host runs."""


def given_need(value):
    """avx_report_need: a level, a -march name or features, as a string
    (commas between features) or a list."""
    names = value if isinstance(value, (list, tuple)) else str(value).split(',')
    names = [str(name).strip() for name in names]
    if not names or any(not name or any(c in name for c in ', \t\n') for name in names):
        raise NeedError('avx_report_need: %r is no level or list of features' % (value,))
    require = ','.join(names)
    return {'require': require, 'from': 'avx_report_need ' + require}


def binary_need(explain, binary, timeout=600):
    """What the binary needs, read by the controller's avx_explain (the
    dynamic one: the static build cannot read binaries): its ISA marker
    above x86-64-v1 where it has one, else every extension its code uses,
    which is pessimistic where code is dispatched at run time."""
    try:
        done = subprocess.run([explain, '--binary', binary, '--json'], stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)
    except (OSError, subprocess.SubprocessError) as problem:
        raise NeedError('cannot run %s --binary: %s' % (explain, problem))
    said = done.stderr.decode(errors='replace').strip().splitlines()
    if done.returncode != 0:
        raise NeedError('%s --binary %s: exit status %d%s' % (
            explain, binary, done.returncode, ': ' + said[-1] if said else ''))
    try:
        facts = json.loads(done.stdout)
        marker = facts['binary']['isa_needed']
        features = [str(name) for name in facts['need']['features']]
    except (ValueError, KeyError, TypeError) as problem:
        raise NeedError('%s --binary %s gave no whole JSON: %s' % (explain, binary, problem))
    if marker and marker != BASELINE_MARKER:
        return {'require': str(marker), 'from': 'the %s marker of %s' % (marker, binary)}
    if not features:
        return {'require': BASELINE_MARKER,
                'from': 'the code of %s, which uses nothing beyond x86-64-v1' % binary}
    return {'require': ','.join(features),
            'from': 'the extensions the code of %s uses (code behind run-time dispatch counts too, '
                    'so this may ask for more than it needs)' % binary}
