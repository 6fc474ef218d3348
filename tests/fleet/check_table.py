"""Checks the play's CSV file against what each host should give.
    check_table.py CSV EXPECTATIONS [explain]
EXPECTATIONS has a line per host, in the table's order, tab-separated:
    host  what  reason
where what is an expected report (a file: the row's answers are read from
it here, on the report's own terms), or one of unreachable, error, not x86;
and reason is a regular expression the row's reason must match from its
start (empty: the reason must be empty). With explain, a report file is
followed by ";LEVEL;HYPERVISOR;CAUSES" for the added columns.
Any difference is printed; the status is 1 if there is one."""
import csv
import io
import re
import sys

REPORT = ["host", "haswell", "max_leaf", "avx", "avx2", "custom_avx", "custom_avx2", "trial", "u",
          "v", "agree"]
EXPLAIN = ["x86_64_level", "hypervisor", "cause"]


def answers_of(report_file):
    """The report's answers as the table should give them."""
    lines = open(report_file, encoding="utf-8").read().splitlines()

    def yes(positive, negative):
        assert (positive in lines) != (negative in lines), report_file
        return "1" if positive in lines else "0"

    row = {
        "haswell": yes("This CPU supports ISA extensions introduced in Haswell",
                       "This CPU does not support all ISA extensions introduced in Haswell"),
        "max_leaf": next(line.split(": ")[1] for line in lines if line.startswith("Maximum leaf: ")),
        "avx": yes("This CPU has AVX support according to libyuv",
                   "This CPU doesn't have AVX support according to libyuv"),
        "avx2": yes("This CPU has AVX2 support according to libyuv",
                    "This CPU doesn't have AVX2 support according to libyuv"),
        "custom_avx": next(line[-1] for line in lines if line.startswith("Custom AVX check")),
        "custom_avx2": next(line[-1] for line in lines if line.startswith("Custom AVX2 check")),
        "trial": "not run", "u": "", "v": ""}
    for line in lines:
        found = re.fullmatch(r"AVX2 YUV conversion complete, U = (\d+), V = (\d+)", line)
        if found:
            row.update(trial="complete", u=found.group(1), v=found.group(2))
        elif line == "AVX2 YUV conversion failed: illegal instruction":
            row["trial"] = "failed"
    same = row["haswell"] == row["avx2"] == row["custom_avx2"]
    row["agree"] = "yes" if same and row["trial"] != "failed" else "no"
    return row


def main():
    csv_path, expectations_path = sys.argv[1], sys.argv[2]
    explain = len(sys.argv) > 3 and sys.argv[3] == "explain"
    columns = REPORT + (EXPLAIN if explain else []) + ["reason", "taken"]
    failures = []
    raw = open(csv_path, encoding="utf-8", newline="").read()
    records = list(csv.reader(io.StringIO(raw)))
    if records[0] != columns:
        failures.append(f"header {records[0]}, expected {columns}")
    for number, record in enumerate(records[1:], 2):
        if len(record) != len(columns):
            failures.append(f"record {number} has {len(record)} fields: {record}")
    rows = [dict(zip(records[0], record)) for record in records[1:]]
    expected = [line.rstrip("\n").split("\t") for line in open(expectations_path, encoding="utf-8")]
    # A name a spreadsheet would take for a formula is kept as text.
    cells = ["'" + host if host[:1] in ("=", "+", "-", "@", "\t", "\r") else host
             for host, _, _ in expected]
    if [row["host"] for row in rows] != cells:
        failures.append(f"hosts {[row['host'] for row in rows]}, expected {[e[0] for e in expected]}")
    for row, (host, what, reason) in zip(rows, expected):
        want = dict.fromkeys(columns[1:-2], "")
        if what in ("unreachable", "error", "not x86"):
            want.update(trial=what, agree="no")
        else:
            report_file, *added = what.split(";", 3)
            want.update(answers_of(report_file))
            if explain:
                want.update(zip(EXPLAIN, added))
        for column, value in want.items():
            if row.get(column) != value:
                failures.append(f"{host}: {column} is {row.get(column)!r}, expected {value!r}")
        if not (re.match(reason, row["reason"]) if reason else row["reason"] == ""):
            failures.append(f"{host}: reason {row['reason']!r} does not match {reason!r}")
        if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", row.get("taken", "")):
            failures.append(f"{host}: taken {row.get('taken')!r} is no UTC time")
    for failure in failures:
        print("FAIL:", failure, file=sys.stderr)
    sys.exit(1 if failures else 0)


main()
