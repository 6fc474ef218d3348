"""The report's lines, read back into its answers."""
import re


class NotWhole(Exception):
    """The output is not a whole report."""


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
