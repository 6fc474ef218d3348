"""The fleet table's own rules, on cases the namespaced hosts do not show:
which fields are neutralised, avx_explain output that is not whole, and a
table written before the reason and taken columns existed, met by a rerun.
    table_test.py PLUGIN_FOLDER"""
import os
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv.pop(1))
import avx_report_table as table  # noqa: E402


class Neutralise(unittest.TestCase):
    def test_formula_starts_become_text_and_numbers_stay(self):
        cases = [("=1+1", "'=1+1"), ("+x", "'+x"), ("-x", "'-x"), ("@SUM(A1)", "'@SUM(A1)"),
                 ("\tx", "'\tx"), ("\rx", "'\rx"), ("-1", "-1"), ("13", "13"), ("web1", "web1"),
                 ("a=b", "a=b"), ("", "")]
        for field, cell in cases:
            self.assertEqual(table.neutralise(field), cell, repr(field))

    def test_a_record_has_one_field_per_column_whatever_the_name(self):
        text = table.csv_text(["host", "trial"], [{"host": 'a,"b"\nc', "trial": "error"}])
        self.assertEqual(text, 'host,trial\n"a,""b""\nc",error\n')


class Explain(unittest.TestCase):
    def test_json_that_is_not_whole_is_an_error_row(self):
        answer = {"outcome": "ran", "status": 0, "elapsed": 0, "seconds": 60, "machine": "x86_64",
                  "stdout": '{"report": {"haswell": true}}', "taken": "t"}
        row = table.judge("h", answer, explain=True)
        self.assertEqual(row["trial"], "error")
        self.assertRegex(row["reason"], "^no whole report: avx_explain's JSON is not whole")
        row = table.judge("h", dict(answer, stdout="{"), explain=True)
        self.assertEqual(row["trial"], "error")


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
            rows = table.earlier_rows(path, ["web1", "=x,y", "web2"])
        self.assertEqual(sorted(rows), ["=x,y", "web1"])
        self.assertEqual(rows["=x,y"]["max_leaf"], "11")
        self.assertEqual(rows["web1"]["u"], "128")
        text = table.csv_text(table.REPORT_COLUMNS + table.TRAILING_COLUMNS, [rows["=x,y"]])
        self.assertEqual(text.splitlines()[1], "\"'=x,y\",0,11,0,0,0,0,not run,,,yes,,")


unittest.main()
