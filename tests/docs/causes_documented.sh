#!/usr/bin/env bash
# Every cause of avx_explain's table is documented in its manual page, and
# the page documents no other:   causes_documented.sh PAGE BINARY
# The page's causes are the tags of its "Causes" subsection; the table's,
# the ids avx_explain --list prints.
set -u
page=$1 binary=$2
source "$(dirname "$0")/../shell/runner.sh"
require_runner
require_tool python3 python3
listed=$(run_here "$binary" --list 2>/dev/null | tr -d '\r') ||
  { echo "FAIL: avx_explain --list fails" >&2; exit 1; }
python3 - "$page" <<PY
import re, sys
listed = """$listed"""
table = []
on = False
for line in listed.splitlines():
    if line == "Causes":
        on = True
    elif on and not line.strip():
        break  # the table ends with a blank line; the targets follow
    elif on and re.match(r"^  [a-z0-9-]+ ", line):
        table.append(line.split()[0])
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
start = lines.index(".SS Causes")
documented = []
for i in range(start, len(lines)):
    if i > start and lines[i].startswith((".SH", ".SS")):
        break
    if lines[i] == ".TP":
        tag = re.sub(r'^\.BR? ', "", lines[i + 1]).replace("\\\\-", "-")
        documented += [word for word in re.split(r'[",\s]+', tag) if word]
failures = []
if len(table) < 10:
    failures.append(f"avx_explain --list names only {len(table)} causes")
for cause in table:
    if cause not in documented:
        failures.append(f"the manual page does not document {cause}")
for cause in documented:
    if cause not in table:
        failures.append(f"the manual page documents {cause}, which avx_explain does not know")
if len(set(documented)) != len(documented):
    failures.append("the manual page documents a cause twice")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
