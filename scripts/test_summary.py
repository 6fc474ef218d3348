#!/usr/bin/env python3
"""The last lines of the test command: how many tests ran in each
configuration, and every test that was skipped, with its reason.

    test_summary.py RESULTS.xml...   (ctest --output-junit files, one per build folder)

A test script that skips prints "skipped: REASON" (tests/shell/require_tool.sh);
a GoogleTest case prints "Skipped" and its message. A skip for a missing
tool reads "... not found: install PACKAGE"; under CI=true such a test
fails instead, and this script fails too should one ever come through.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree


def skip_reason(output):
    lines = output.splitlines()
    for line in reversed(lines):
        if line.startswith("skipped: "):
            return line[len("skipped: "):]
    for index, line in enumerate(lines):
        if line.endswith(": Skipped") and index + 1 < len(lines):
            return lines[index + 1].strip()
    return "no reason given"


def main(paths):
    tool_skips = 0
    for path in paths:
        configuration = os.path.basename(os.path.dirname(os.path.abspath(path)))
        ran = 0
        skipped = []
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            output = case.findtext("system-out") or ""
            # GoogleTest's skips pass ctest's SKIP_REGULAR_EXPRESSION and
            # still count as run in the results file.
            gtest_skipped = "[  SKIPPED ]" in output and "[  PASSED  ] 0 tests" in output
            if case.get("status") == "run" and not gtest_skipped:
                ran += 1
            else:
                skipped.append((case.get("name"), skip_reason(output)))
        print(f"{configuration}: {ran} tests ran, {len(skipped)} skipped")
        for name, reason in skipped:
            print(f"  skipped {name}: {reason}")
            if re.search(r"not found: install ", reason):
                tool_skips += 1
    if tool_skips:
        print(f"{tool_skips} tests were skipped for a missing tool")
        return 1 if os.environ.get("CI") == "true" else 0
    print("no test was skipped for a missing tool")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
