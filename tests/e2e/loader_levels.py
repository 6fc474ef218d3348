"""The x86-64 levels as the dynamic loader judges them, for the avx_explain
tests: what `ld.so --help` prints under "Subdirectories of glibc-hwcaps
directories", each level listed with "(supported, searched)" or without."""
import re

LEVELS = ("x86-64-v2", "x86-64-v3", "x86-64-v4")


def differences(answer, loader_help):
    """Where avx_explain's JSON answer and the loader's verdict differ, in words."""
    failures = []
    for level in LEVELS:
        match = re.search(rf"^  {level}( \(supported, searched\))?$", loader_help, re.M)
        if not match:
            failures.append(f"the loader does not list {level}")
        elif answer["levels"][level]["supported"] != bool(match.group(1)):
            failures.append(f"{level}: supported {answer['levels'][level]['supported']}, "
                            f"the loader says {bool(match.group(1))}")
    return failures


def highest_level(loader_help):
    """The highest level the loader supports; x86-64-v1, the baseline every
    x86-64 program needs, when it lists none."""
    supported = [level for level in LEVELS
                 if re.search(rf"^  {level} \(supported, searched\)$", loader_help, re.M)]
    return supported[-1] if supported else "x86-64-v1"
