"""The fleet table's own rules, on cases the namespaced hosts do not show:
which fields are neutralised and how they read back, the file's mode,
avx_explain output that is not whole, a table written before the reason and
taken columns existed, met by a rerun, and the build's need.
    table_test.py PLAYBOOK_FOLDER"""
import json
import os
import stat
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv.pop(1))
from avx_report_fleet import atomic_file, build_need, csv_table, rows, summary  # noqa: E402


def explain_json(met=None, missing=(), require='x86-64-v3'):
    """avx_explain --json as a host gives it, with --require when met is set."""
    return json.dumps({
        'report': {'haswell': False, 'max_leaf': 11, 'avx': False, 'avx2': False,
                   'custom_avx': 0, 'custom_avx2': 0, 'trial': 'not run', 'u': None, 'v': None},
        'levels': {'x86-64-v1': {'supported': True}, 'x86-64-v2': {'supported': True},
                   'x86-64-v3': {'supported': False}},
        'hypervisor': {'present': False, 'signature': None},
        'causes': ['processor-lacks-avx'],
        'need': {'require': require if met is not None else None, 'met': met is not False,
                 'missing': [{'feature': name, 'linux': name.lower(), 'why': why}
                             for name, why in missing]}})


def ran(stdout, status=0):
    return {'outcome': 'ran', 'status': status, 'elapsed': 0, 'seconds': 60, 'machine': 'x86_64',
            'stdout': stdout, 'stderr': '', 'taken': 't'}


NEED = {'require': 'x86-64-v3', 'from': 'avx_report_need x86-64-v3'}


class Neutralise(unittest.TestCase):
    def test_formula_starts_become_text_and_numbers_stay(self):
        cases = [("=1+1", "'=1+1"), ("+x", "'+x"), ("-x", "'-x"), ("@SUM(A1)", "'@SUM(A1)"),
                 ("\tx", "'\tx"), ("\rx", "'\rx"), ("-1", "-1"), ("13", "13"), ("web1", "web1"),
                 ("a=b", "a=b"), ("", ""), ("'x", "'x"), ("'=x", "''=x"), ("''-x", "'''-x")]
        for field, cell in cases:
            self.assertEqual(csv_table.neutralise(field), cell, repr(field))

    def test_a_record_has_one_field_per_column_whatever_the_name(self):
        text = csv_table.csv_text(["host", "trial"], [{"host": 'a,"b"\nc', "trial": "error"}])
        self.assertEqual(text, 'host,trial\n"a,""b""\nc",error\n')

    def test_every_field_reads_back_as_it_was_and_is_written_again_the_same(self):
        fields = ["=HYPERLINK(\"x\")", "+x", "-x", "@x", "\tx", "'=x", "''=x", "'x", "-1", "plain"]
        columns = ["host", "reason"]
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "fleet.csv")
            table = [{"host": "h%d" % index, "reason": field} for index, field in enumerate(fields)]
            table.append({"host": "=x,y", "reason": "=x,y"})
            first = csv_table.csv_text(columns, table)
            with open(path, "w", newline="") as out:
                out.write(first)
            back = csv_table.earlier_rows(path, [row["host"] for row in table])
            self.assertEqual([back[row["host"]] for row in table], table)
            # Kept once more by a rerun, no field gains a second apostrophe.
            self.assertEqual(csv_table.csv_text(columns, [back[row["host"]] for row in table]), first)


class FileMode(unittest.TestCase):
    def test_the_table_has_the_mode_a_new_file_gets_under_the_umask(self):
        for umask, mode in [(0o027, 0o640), (0o022, 0o644), (0o077, 0o600)]:
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "fleet.csv")
                previous = os.umask(umask)
                try:
                    atomic_file.write_atomically(path, "host\n")
                    atomic_file.write_atomically(path, "host\nweb1\n")
                finally:
                    os.umask(previous)
                self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), mode, oct(umask))
                self.assertEqual(os.listdir(folder), ["fleet.csv"])
                with open(path) as written:
                    self.assertEqual(written.read(), "host\nweb1\n")


class Explain(unittest.TestCase):
    def test_json_that_is_not_whole_is_an_error_row(self):
        answer = ran('{"report": {"haswell": true}}')
        row = rows.judge("h", answer, explain=True)
        self.assertEqual(row["trial"], "error")
        self.assertRegex(row["reason"], "^no whole report: avx_explain's JSON is not whole")
        row = rows.judge("h", dict(answer, stdout="{"), explain=True)
        self.assertEqual(row["trial"], "error")


class Need(unittest.TestCase):
    def test_each_host_says_whether_it_meets_the_need_and_what_it_lacks(self):
        missing = [("AVX", "not claimed by CPUID"),
                   ("AVX2", "masked for the loader by GLIBC_TUNABLES (glibc.cpu.hwcaps=-AVX2)"),
                   ("AVX512F", "its register state not enabled by the OS"),
                   ("BMI2", "refused when run"), ("AMX-TILE", "a reason of a later version")]
        cases = [
            # status, met, missing, trial, meets_need, missing column, reason
            (0, True, [], "not run", "yes", "", ""),
            (1, False, missing, "not run", "no",
             "AVX AVX2 (masked for the loader) AVX512F (not enabled by the OS) BMI2 (refused when run) "
             "AMX-TILE (a reason of a later version)", ""),
            (1, True, [], "error", "", "",
             "no whole report: exit status 1, and the JSON says the need is met"),
            (0, False, missing, "error", "", "",
             "no whole report: exit status 0, and the JSON says the need is not met"),
            (2, True, [], "error", "", "", "exit status 2"),
        ]
        for status, met, lacking, trial, meets, column, reason in cases:
            row = rows.judge("h", ran(explain_json(met, lacking), status), explain=True, need=NEED)
            self.assertEqual((row["trial"], row["meets_need"], row["missing"], row["reason"]),
                             (trial, meets, column, reason), (status, met))
            self.assertEqual(row["need_from"], NEED["from"] if trial != "error" else "")

    def test_without_a_need_status_one_is_a_failed_run(self):
        row = rows.judge("h", ran(explain_json(), 1), explain=True)
        self.assertEqual((row["trial"], row["reason"]), ("error", "exit status 1"))
        self.assertNotIn("meets_need", row)

    def test_the_summary_counts_and_names_the_hosts_that_would_fail(self):
        table = [rows.judge("ok%d" % index, ran(explain_json(True)), True, NEED) for index in range(2)]
        table += [rows.judge("old%d" % index, ran(explain_json(False, [("AVX2", "not claimed by CPUID")]), 1),
                             True, NEED) for index in range(12)]
        table.append(rows.judge("gone", {"outcome": "unreachable", "reason": "r"}, True, NEED))
        line = summary.summary_lines(table, True, 0, NEED)[-1]
        self.assertTrue(line.startswith("need x86-64-v3 (avx_report_need x86-64-v3): "
                                        "2 host(s) meet it, 12 would fail: old0: AVX2; "), line)
        self.assertIn("old9: AVX2; and 2 more; 1 unknown (no whole report)", line)
        self.assertNotIn("old10", line)

    def test_a_need_is_given_as_a_string_or_a_list_and_nothing_else(self):
        self.assertEqual(build_need.given_need("x86-64-v3")["require"], "x86-64-v3")
        self.assertEqual(build_need.given_need("avx2, fma")["require"], "avx2,fma")
        self.assertEqual(build_need.given_need(["avx2", "bmi2"])["require"], "avx2,bmi2")
        for wrong in ["", "avx2,,fma", "avx2 fma", ["avx2", ""]]:
            with self.assertRaises(build_need.NeedError, msg=repr(wrong)):
                build_need.given_need(wrong)

    def test_a_binarys_need_is_its_marker_above_v1_or_else_its_extensions(self):
        cases = [("x86-64-v3", ["AVX2"], "x86-64-v3", "the x86-64-v3 marker of "),
                 ("x86-64-v1", ["AVX2", "FMA"], "AVX2,FMA", "the extensions the code of "),
                 (None, ["SSE2"], "SSE2", "the extensions the code of "),
                 ("x86-64-v1", [], "x86-64-v1", "the code of ")]
        with tempfile.TemporaryDirectory() as folder:
            explain = os.path.join(folder, "avx_explain")
            for marker, features, require, evidence in cases:
                document = {"binary": {"isa_needed": marker}, "need": {"features": features}}
                with open(explain, "w") as out:
                    out.write("#!/bin/sh\n[ \"$1 $2 $3\" = '--binary /the/app --json' ] || exit 9\n"
                              "cat <<'E'\n%s\nE\n" % json.dumps(document))
                os.chmod(explain, 0o755)
                need = build_need.binary_need(explain, "/the/app")
                self.assertEqual(need["require"], require, marker)
                self.assertTrue(need["from"].startswith(evidence + "/the/app"), need["from"])
            with open(explain, "w") as out:
                out.write("#!/bin/sh\necho \"avx_explain: --binary '$2': not an ELF file\" >&2\nexit 2\n")
            with self.assertRaisesRegex(build_need.NeedError, "exit status 2: avx_explain: --binary '/the/app'"):
                build_need.binary_need(explain, "/the/app")


class Rerun(unittest.TestCase):
    def test_rows_of_an_older_table_are_kept_and_read_back(self):
        older = ("host,haswell,max_leaf,avx,avx2,custom_avx,custom_avx2,trial,u,v,agree\n"
                 "web1,1,13,1,1,1,1,complete,128,128,yes\n"
                 "\"'=x,y\",0,11,0,0,0,0,not run,,,yes\n"
                 "gone,0,11,0,0,0,0,not run,,,yes\n")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "fleet.csv")
            with open(path, "w") as out:
                out.write(older)
            kept = csv_table.earlier_rows(path, ["web1", "=x,y", "web2"])
        self.assertEqual(sorted(kept), ["=x,y", "web1"])
        self.assertEqual(kept["=x,y"]["max_leaf"], "11")
        self.assertEqual(kept["web1"]["u"], "128")
        text = csv_table.csv_text(rows.REPORT_COLUMNS + rows.TRAILING_COLUMNS, [kept["=x,y"]])
        self.assertEqual(text.splitlines()[1], "\"'=x,y\",0,11,0,0,0,0,not run,,,yes,,")

    def test_a_kept_row_answers_only_the_need_it_was_asked(self):
        answered = {"host": "web1", "meets_need": "no", "missing": "AVX2", "need_from": NEED["from"]}
        other = {"require": "x86-64-v4", "from": "avx_report_need x86-64-v4"}
        self.assertEqual(rows.kept_row(dict(answered), NEED), answered)
        for need in [other, None]:
            self.assertEqual(rows.kept_row(dict(answered), need),
                             {"host": "web1", "meets_need": "", "missing": "", "need_from": ""})


unittest.main()
