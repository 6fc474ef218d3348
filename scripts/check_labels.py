#!/usr/bin/env python3
"""Fails when a test of a configuration carries no label, or one that
tests/labels.txt does not list: labels are what the test presets and the
day's loop choose by, so an unlabelled test would run everywhere or nowhere
without anyone deciding it, and an unlisted one would be chosen by nobody.

    check_labels.py PRESET
"""
import json
import os
import subprocess
import sys

LABELS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests",
                      "labels.txt")


def known_labels():
    with open(LABELS, encoding="utf-8") as listed:
        return {line.split()[0] for line in listed if line.strip() and not line.startswith("#")}


def main(preset):
    listing = subprocess.run(["ctest", "--preset", preset, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    unlabelled = []
    unlisted = {}
    known = known_labels()
    for test in json.loads(listing)["tests"]:
        properties = {entry["name"]: entry["value"] for entry in test.get("properties", [])}
        if not properties.get("LABELS"):
            unlabelled.append(test["name"])
        for label in properties.get("LABELS", []):
            if label not in known:
                unlisted.setdefault(label, test["name"])
    if unlabelled:
        print(f"{preset}: tests without a label: {', '.join(unlabelled)}", file=sys.stderr)
    for label, test in sorted(unlisted.items()):
        print(f"{preset}: {test} carries the label {label}, which tests/labels.txt does not list",
              file=sys.stderr)
    return 1 if unlabelled or unlisted else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
