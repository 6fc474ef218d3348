#!/usr/bin/env python3
"""Fails when a test of a configuration carries no label: labels are what
the test presets choose by, so an unlabelled test would run everywhere or
nowhere without anyone deciding it.

    check_labels.py PRESET
"""
import json
import subprocess
import sys


def main(preset):
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    unlabelled = []
    for test in json.loads(listing)["tests"]:
        properties = {entry["name"]: entry["value"] for entry in test.get("properties", [])}
        if not properties.get("LABELS"):
            unlabelled.append(test["name"])
    if unlabelled:
        print(f"{preset}: tests without a label: {', '.join(unlabelled)}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
