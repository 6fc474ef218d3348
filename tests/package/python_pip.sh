#!/usr/bin/env bash
# The Python module as pip installs it:   python_pip.sh BUILD_DIR VERSION
# Into a venv of Debian's own /usr/bin/python3, from the build's python
# folder with --no-index (nothing fetched): importlib.metadata knows its
# version, it answers with the build's library, python -m avx_report prints
# the report's detection lines; where the system has no libavx_report it is
# an ImportError that names the library; pip uninstall leaves nothing.
set -u
build=$1 version=$2
source "$(dirname "$0")/../shell/require_tool.sh"
require_tool /usr/bin/python3 python3
/usr/bin/python3 -c 'import ensurepip' 2>/dev/null || missing_tool "python3 -m venv" python3-venv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
/usr/bin/python3 -m venv "$work/venv" || fail "cannot make a venv"
python=$work/venv/bin/python
"$python" -m pip install --no-index --disable-pip-version-check "$build/python" >"$work/pip.log" 2>&1 ||
  fail "pip install --no-index: $(cat "$work/pip.log")"
[ "$("$python" -c 'import importlib.metadata as m; print(m.version("avx_report"))')" = "$version" ] ||
  fail "importlib.metadata does not give $version"
library=$(readlink -f "$build/cpu/libavx_report.so")
AVX_REPORT_LIBRARY=$library "$python" -c '
import avx_report, sys
sys.exit(0 if type(avx_report.feature_usable("sse2")) is bool and avx_report.version() == sys.argv[1] else 1)' "$version" ||
  fail "the venv's module does not answer"
"$build/report/avx_report" 2>/dev/null | grep -v -e '^Attempting AVX2' -e '^AVX2 YUV conversion' >"$work/detection"
AVX_REPORT_LIBRARY=$library "$python" -m avx_report >"$work/shown" || fail "python -m avx_report: status $?"
diff -u "$work/detection" "$work/shown" || fail "python -m avx_report prints other lines than the report"
if ! ldconfig -p | grep -q 'libavx_report\.so\.1 '; then
  "$python" -c 'import avx_report' 2>"$work/err" && fail "without the library, the import succeeds"
  grep -q "^ImportError: avx_report: cannot load libavx_report.so.1 (install libavx-report1" "$work/err" ||
    fail "without the library: $(cat "$work/err")"
fi
"$python" -m pip uninstall -y --disable-pip-version-check avx_report >"$work/pip.log" 2>&1 ||
  fail "pip uninstall: $(cat "$work/pip.log")"
left=$(find "$work/venv/lib" -path '*site-packages/avx_report*')
[ -z "$left" ] || fail "pip uninstall leaves $left"
echo "pip installs the module offline, with its metadata, and removes it whole"
