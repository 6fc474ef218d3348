#!/usr/bin/env python3
"""Fails when a test of a configuration carries no label, or one that
tests/labels.txt does not list: labels are what the test presets and the
day's loop choose by, so an unlabelled test would run everywhere or nowhere
without anyone deciding it, and an unlisted one would be chosen by nobody.

    check_labels.py PRESET

Exit status 0; 1 for an unlabelled or unlisted label; 2 when ctest cannot list the
tests (its own words, both streams, are printed: a GoogleTest program
whose listing failed is named there).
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


def listing(preset):
    """ctest's JSON listing of the preset's tests, or None, having printed why not."""
    command = ["ctest", "--preset", preset, "--show-only=json-v1"]
    try:
        result = subprocess.run(command, capture_output=True, text=True, check=False)
    except OSError as error:
        print(f"check_labels: cannot run ctest: {error}", file=sys.stderr)
        return None
    if result.returncode != 0:
        sys.stderr.write(result.stderr)
        # The listing's stdout is JSON only when it succeeds; otherwise it
        # holds ctest's own messages.
        sys.stderr.write(result.stdout)
        print(f"check_labels: {' '.join(command)} ended with status {result.returncode}",
              file=sys.stderr)
        return None
    try:
        return json.loads(result.stdout)
    except json.JSONDecodeError as error:
        sys.stderr.write(result.stderr)
        sys.stderr.write(result.stdout)
        print(f"check_labels: {' '.join(command)} gave no JSON listing ({error})", file=sys.stderr)
        return None


def main(preset):
    tests = listing(preset)
    if tests is None:
        return 2
    unlabelled = []
    unlisted = {}
    known = known_labels()
    for test in tests["tests"]:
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
