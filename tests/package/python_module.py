"""The installed Python module as a Python user meets it:
    python_module.py PYTHON_DIR REPORT_FILE AVX_EXPLAIN RUNNER
Answers are bool and agree with the report; features are taken by every
name avx_explain --list shows, meaning what avx_explain --require takes
them for, and levels by their spellings; a spelling of two features is
usable only where both are, on emulated models (RUNNER -cpu MODEL, the
user-mode emulator) that have one or both; from avx_report import * brings
the interface and no module of its own; python -m avx_report prints the
report's detection lines; a diagnostic line reaches the sink without its
line feed; a library that is missing or no libavx_report is an ImportError
that names it."""
import json
import os
import re
import subprocess
import sys

python_dir, report_path, explain, runner = sys.argv[1:]
sys.path.insert(0, python_dir)
import avx_report  # noqa: E402

failures = []
report = open(report_path).read().splitlines()

for function in (avx_report.haswell_features_available, avx_report.custom_avx_check,
                 avx_report.custom_avx2_check, lambda: avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX2),
                 lambda: avx_report.feature_usable(avx_report.FEATURE_AVX2), lambda: avx_report.level_usable(1)):
    if type(function()) is not bool:
        failures.append("%r gives %r, no bool" % (function, function()))
for answer, line in [(avx_report.haswell_features_available(),
                      "This CPU supports ISA extensions introduced in Haswell"),
                     (avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX2),
                      "This CPU has AVX2 support according to libyuv"),
                     (avx_report.custom_avx2_check(), "Custom AVX2 check returns: 1")]:
    if answer != (line in report):
        failures.append("%r for %r, which the report %s" % (answer, line, "prints" if line in report else "does not"))

# Every name avx_explain takes, meaning what it takes it for.
listing = subprocess.run([explain, "--list"], capture_output=True, text=True, check=True).stdout
names = set()
for line in listing.splitlines():
    columns = line.split()
    if len(columns) >= 6 and re.fullmatch(r"[0-9-]", columns[1]):
        names.update(name for name in (columns[0], columns[2], columns[3], columns[4]) if name != "-")
    if line.strip().startswith("also:"):
        names.update(re.findall(r"(?:also:|,) ([a-z0-9_]+) \(", line))
if len(names) < 150:
    failures.append("only %d names read off avx_explain --list" % len(names))
for name in sorted(names):
    done = subprocess.run([explain, "--require", name, "--json"], capture_output=True, text=True)
    wanted = json.loads(done.stdout)["need"]["features"]
    try:
        got = [avx_report.feature_name(number) for number in avx_report.feature_numbers(name)]
    except ValueError as problem:
        got = str(problem)
    if sorted(got) != sorted(wanted):
        failures.append("%r: the module takes %r, avx_explain %r" % (name, got, wanted))
for spelling, level in [("x86-64-v3", 3), ("X86_64_V2", 2), ("v4", 4), ("x86-64-v1", 1)]:
    if avx_report.level_number(spelling) != level:
        failures.append("level_number(%r) = %r" % (spelling, avx_report.level_number(spelling)))
    if avx_report.level_usable(spelling) != (avx_report.x86_64_level() >= level):
        failures.append("level_usable(%r)" % spelling)
for wrong in ["x86-64-v5", "avx9", "", "v"]:
    for function in (avx_report.level_number, avx_report.feature_numbers):
        try:
            function(wrong)
            failures.append("%s(%r) is taken" % (function.__name__, wrong))
        except ValueError:
            pass
if avx_report.feature_usable("sse4") != (avx_report.feature_usable("sse4.1") and avx_report.feature_usable("sse4_2")):
    failures.append("feature_usable('sse4') is not SSE4.1 and SSE4.2")
environment = dict(os.environ, PYTHONPATH=python_dir)
# GCC's sse4 is SSE4.1 and SSE4.2: Penryn has the first alone, Nehalem both.
ask = "import sys, avx_report; print(*(avx_report.feature_usable(name) for name in sys.argv[1:]))"
for model, answers in [("Penryn", {"sse4": False, "sse4.1": True, "sse4_2": False}),
                       ("Nehalem", {"sse4": True, "sse4.1": True, "sse4_2": True})]:
    done = subprocess.run([runner, "-cpu", model, sys.executable, "-c", ask, *answers],
                          capture_output=True, text=True, env=environment)
    want = " ".join(str(answer) for answer in answers.values())
    if done.returncode != 0 or done.stdout.strip() != want:
        failures.append("on %s, feature_usable of %s: %r, expected %r (status %d: %s)"
                        % (model, ", ".join(answers), done.stdout.strip(), want, done.returncode,
                           done.stderr.strip()[-300:]))

# What * brings.
space = {}
exec("from avx_report import *", space)
if {"ctypes", "os", "sys"} & set(space) or "feature_usable" not in space or "FEATURE_AVX2" not in space:
    failures.append("from avx_report import * brings %s" % sorted(name for name in space if name != "__builtins__"))
if not os.path.isfile(os.path.join(os.path.dirname(avx_report.__file__), "py.typed")):
    failures.append("no py.typed")

# The sink, and python -m.
lines = []
avx_report.set_diagnostics_callback(lines.append)
avx_report.restrict_cpu_flags(-1)
avx_report.set_diagnostics_callback(None)
if not lines or not re.fullmatch(r"Maximum leaf: [0-9]+", lines[0]):
    failures.append("the sink saw %r" % lines)
shown = subprocess.run([sys.executable, "-m", "avx_report"], capture_output=True, text=True, env=environment)
detection = [line for line in report if not line.startswith(("Attempting AVX2", "AVX2 YUV conversion"))]
if shown.returncode != 0 or shown.stdout.splitlines() != detection:
    failures.append("python -m avx_report: status %d, %r; the report's lines %r"
                    % (shown.returncode, shown.stdout, detection))

# A library that is missing, or is no libavx_report.
other_library = next(path for path in ("/lib/x86_64-linux-gnu/libm.so.6", "/lib64/libm.so.6")
                     if os.path.exists(path))
for library, words in [("/nonexistent/libavx_report.so.1",
                        "cannot load AVX_REPORT_LIBRARY=/nonexistent/libavx_report.so.1"),
                       (other_library, "lacks avx_report_version")]:
    done = subprocess.run([sys.executable, "-c", "import avx_report"], capture_output=True, text=True,
                          env=dict(environment, AVX_REPORT_LIBRARY=library))
    if "ImportError: avx_report: " not in done.stderr or words not in done.stderr:
        failures.append("with AVX_REPORT_LIBRARY=%s: %s" % (library, done.stderr.strip()[-300:]))

for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
