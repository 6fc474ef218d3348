#!/usr/bin/env bash
# The shared library as programs that load native code use it:
#   shared_library.sh BUILD_DIR SOURCE_DIR ABI_VERSION VERSION
# Installed into a fresh prefix: its SONAME carries the ABI version; it
# exports exactly the functions avx_report.h declares, each at a symbol
# version; a C program that dlopens it asks every function and answers as
# the installed avx_report does, natively and on emulated Haswell and
# Nehalem; so do Python's ctypes and the installed Python module (a 64-bit
# library: this machine's Python loads no 32-bit one); a diagnostics sink
# that queries the library returns.
set -u
build=$1 source=$2 abi=$3 version=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/runner.sh"
require_runner
require_tool python3 python3
require_tool gcc gcc
unset_override_variables
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
library=$(find "$prefix" -name "libavx_report.so.$abi" | head -n 1)
[ -n "$library" ] || fail "no libavx_report.so.$abi installed"
[ -L "$(dirname "$library")/libavx_report.so" ] || fail "no libavx_report.so link for the linker"
soname=$(readelf -d "$library" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libavx_report.so.$abi" ] || fail "SONAME $soname, expected libavx_report.so.$abi"

# Exactly the documented C functions, each at a version node of the ABI.
declared=$(grep -o 'avx_report_[a-z0-9_]*(' "$prefix/include/avx_report/avx_report.h" | tr -d '(' | sort -u)
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" { print $3 }' | sed 's/@@.*//' | sort -u)
[ "$declared" = "$exported" ] ||
  fail "the library exports what the header does not declare, or the reverse:"$'\n'"$(diff <(echo "$declared") <(echo "$exported"))"
unversioned=$(nm -D --defined-only "$library" | awk '$2 == "T" && $3 !~ /@@AVX_REPORT_[0-9]+\.[0-9]+$/ { print $3 }')
[ -z "$unversioned" ] || fail "functions without a symbol version: $unversioned"
# The header, cpu/abi/functions.txt, the library's version nodes and the
# Python module name the same functions, so that none can be forgotten.
listed=$(awk '/^avx_report_/ { print $1 }' "$source/cpu/abi/functions.txt" | sort)
[ "$declared" = "$listed" ] ||
  fail "the header and cpu/abi/functions.txt differ:"$'\n'"$(diff <(echo "$declared") <(echo "$listed"))"
at_nodes=$(nm -D --defined-only "$library" | awk '$2 == "T" { sub(/@@/, " ", $3); print $3 }' | sort)
listed_nodes=$(awk '/^avx_report_/ { print $1, $2 }' "$source/cpu/abi/functions.txt" | sort)
[ "$at_nodes" = "$listed_nodes" ] ||
  fail "functions at other version nodes than cpu/abi/functions.txt gives:"$'\n'"$(diff <(echo "$listed_nodes") <(echo "$at_nodes"))"
module=$(find "$prefix" -path "*/avx_report/__init__.py" | head -n 1)
[ -n "$module" ] || fail "no Python module installed"
bound=$(sed -n '/^_FUNCTIONS = {/,/^}/s/^    "\([a-z0-9_]*\)": (.*/avx_report_\1/p' "$module" |
  cat - <(grep -o '_library\.avx_report_[a-z0-9_]*' "$module" | sed 's/^_library\.//') | sort -u)
for_python=$(awk '/^avx_report_/ && $4 != "c-only" { print $1 }' "$source/cpu/abi/functions.txt" | sort)
[ "$bound" = "$for_python" ] ||
  fail "the Python module binds other functions than cpu/abi/functions.txt gives it:"$'\n'"$(diff <(echo "$for_python") <(echo "$bound"))"

# Built for the library's platform: a 32-bit one on i686.
target_flags=()
[ "$runner" = qemu-i386 ] && target_flags=(-m32)
gcc "${target_flags[@]}" -std=c99 -Wall -Wextra -Werror -o "$work/dlopen_consumer" \
  "$source/tests/consumers/dlopen_consumer.c" -ldl ||
  fail "the dlopen consumer does not build"

# What the report says, as the line the consumers print.
expected_line() {  # expected_line REPORT_FILE
  python3 - "$1" "$version" <<'PY'
import sys
report = open(sys.argv[1]).read().splitlines()
has = lambda text: int(text in report)
print(f"version {sys.argv[2]} haswell {has('This CPU supports ISA extensions introduced in Haswell')} "
      f"avx {has('This CPU has AVX support according to libyuv')} "
      f"avx2 {has('This CPU has AVX2 support according to libyuv')} "
      f"custom_avx {has('Custom AVX check returns: 1')} custom_avx2 {has('Custom AVX2 check returns: 1')}")
PY
}
# The dlopen consumer's answers, cut to the part the report can show.
report_part() { sed 's/ level .*//'; }

for model in native Haswell Nehalem; do
  if [ $model = native ]; then
    "$prefix/bin/avx_report" >"$work/report" 2>/dev/null
    "$work/dlopen_consumer" "$library" >"$work/dlopen" || fail "the dlopen consumer failed natively"
  else
    run_on_model $model "$prefix/bin/avx_report" >"$work/report" 2>/dev/null
    run_on_model $model "$work/dlopen_consumer" "$library" >"$work/dlopen" 2>/dev/null ||
      fail "the dlopen consumer failed on $model"
  fi
  want=$(expected_line "$work/report")
  got=$(report_part <"$work/dlopen")
  [ "$got" = "$want" ] || fail "on $model the library says '$got', the report '$want'"
  # The first detection's line and the restriction's, and the Haswell
  # check's diagnostic where it fails.
  lines=2
  grep -q '^This CPU does not support' "$work/report" && lines=3
  grep -q " lines $lines\$" "$work/dlopen" || fail "on $model the callback saw: $(cat "$work/dlopen")"
  if [ $model = Haswell ]; then
    # qemu-i386 emulates no long mode: no x86-64 level at all there.
    level=x86-64-v3
    [ "$runner" = qemu-i386 ] && level=none
    grep -q "level $level stage none flag AVX2 feature AVX2 usable 1" "$work/dlopen" ||
      fail "on Haswell: $(cat "$work/dlopen")"
  fi
done

# ctypes on the library, and the installed module, natively: this
# machine's Python is a 64-bit program, which loads no 32-bit library.
[ "$runner" = qemu-i386 ] && exit 0
"$prefix/bin/avx_report" >"$work/report" 2>/dev/null
python_dir=$(dirname "$(dirname "$(find "$prefix" -path '*/avx_report/__init__.py' | head -n 1)")")
[ -d "$python_dir" ] || fail "no Python module installed"
PYTHONPATH=$python_dir python3 - "$library" "$work/report" "$version" <<'PY' || exit 1
import ctypes, sys
library_path, report_path, version = sys.argv[1:]
report = open(report_path).read().splitlines()
has = lambda text: int(text in report)
want = {"haswell": has("This CPU supports ISA extensions introduced in Haswell"),
        "avx": has("This CPU has AVX support according to libyuv"),
        "avx2": has("This CPU has AVX2 support according to libyuv"),
        "custom_avx": has("Custom AVX check returns: 1"),
        "custom_avx2": has("Custom AVX2 check returns: 1")}
failures = []

raw = ctypes.CDLL(library_path)
raw.avx_report_version.restype = ctypes.c_char_p
got = {"haswell": raw.avx_report_haswell_features_available(),
       "avx": int(raw.avx_report_has_cpu_flag(0x200) != 0),
       "avx2": int(raw.avx_report_has_cpu_flag(0x400) != 0),
       "custom_avx": raw.avx_report_custom_avx_check(),
       "custom_avx2": raw.avx_report_custom_avx2_check()}
if got != want:
    failures.append(f"ctypes: {got}, the report: {want}")
if raw.avx_report_version() != version.encode():
    failures.append(f"ctypes version {raw.avx_report_version()}")

import avx_report
got = {"haswell": avx_report.haswell_features_available(),
       "avx": int(avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX) != 0),
       "avx2": int(avx_report.has_cpu_flag(avx_report.CPU_HAS_AVX2) != 0),
       "custom_avx": avx_report.custom_avx_check(),
       "custom_avx2": avx_report.custom_avx2_check()}
if got != want:
    failures.append(f"module: {got}, the report: {want}")
checks = [(avx_report.version(), version), (avx_report.__version__, version),
          (avx_report.cpu_flag_name(avx_report.CPU_HAS_AVX2), "AVX2"),
          (avx_report.cpu_flag_name(0x600), None),
          (avx_report.feature_name(avx_report.FEATURE_SSE42), "SSE4.2"),
          (avx_report.level_name(avx_report.x86_64_level()) is not None, avx_report.x86_64_level() > 0),
          (avx_report.haswell_stage_name(avx_report.HASWELL_STAGE_LZCNT), "LZCNT"),
          (avx_report.haswell_failing_stage() == 0, bool(want["haswell"])),
          (avx_report.feature_usable(avx_report.FEATURE_AVX2), want["avx2"])]
for got_value, want_value in checks:
    if got_value != want_value:
        failures.append(f"module: {got_value!r}, expected {want_value!r}")

# A sink that asks the library while it is told a line returns.
lines = []
def sink(line):
    lines.append(line)
    avx_report.has_cpu_flag(avx_report.CPU_HAS_SSE2)
    avx_report.restrict_cpu_flags(-1)
avx_report.set_diagnostics_callback(sink)
avx_report.restrict_cpu_flags(-1)
avx_report.set_diagnostics_callback(None)
avx_report.restrict_cpu_flags(-1)
if len(lines) != 1 or not lines[0].startswith("Maximum leaf: "):
    failures.append(f"the sink saw {lines}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
# The module as a Python user meets it, against avx_explain's names.
python3 "$source/tests/package/python_module.py" "$python_dir" "$work/report" "$prefix/bin/avx_explain" \
  "$runner" ||
  fail "the Python module"
