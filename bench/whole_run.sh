#!/usr/bin/env bash
# The cost of a whole run of avx_report beside a minimal C program of the same
# linkage that prints one line: wall time over many runs (hyperfine) and peak
# resident memory (/usr/bin/time -v).
#   bash bench/whole_run.sh [BINARY] [RUNS]
# Targets: median wall time at most 1.2x the minimal program's, peak memory
# at most 1 MiB above it. Exits 1 when a target is missed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build-gcc/report/avx_report}
runs=${2:-2000}
for tool in hyperfine /usr/bin/time cc python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
for name in $(compgen -e); do
  case $name in LIBYUV_*) unset "$name" ;; esac
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Same linkage as the binary under test: dynamic unless it needs no loader.
static=()
readelf -l "$binary" | grep -q INTERP || static=(-static-pie)
printf '#include <stdio.h>\nint main(void) { printf("hello\\n"); return 0; }\n' >"$work/minimal.c"
cc -O2 "${static[@]}" "$work/minimal.c" -o "$work/minimal"

hyperfine -N --style basic --warmup 100 --runs "$runs" --export-json "$work/times.json" \
  --command-name avx_report "$binary" --command-name minimal "$work/minimal" >/dev/null

peak_kib() {  # the median of 21 runs' maximum resident set size
  for _ in $(seq 21); do
    /usr/bin/time -v "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
  done | sort -n | sed -n 11p
}
report_kib=$(peak_kib "$binary")
minimal_kib=$(peak_kib "$work/minimal")

python3 - "$work/times.json" "$report_kib" "$minimal_kib" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
report_kib, minimal_kib = int(sys.argv[2]), int(sys.argv[3])
report, minimal = results["avx_report"], results["minimal"]
ratio = report["median"] / minimal["median"]
extra = report_kib - minimal_kib
print(f"{'program':<12} {'median':>10} {'mean':>10} {'min':>10} {'peak RSS':>10}")
for name, r, kib in (("avx_report", report, report_kib), ("minimal", minimal, minimal_kib)):
    print(f"{name:<12} {r['median']*1e6:>8.0f}us {r['mean']*1e6:>8.0f}us {r['min']*1e6:>8.0f}us {kib:>7} KiB")
time_ok = ratio <= 1.2
memory_ok = extra <= 1024
print(f"wall time: {ratio:.2f}x the minimal program (target <= 1.2x): {'met' if time_ok else 'MISSED'}")
print(f"peak memory: {extra:+d} KiB over the minimal program (target <= 1024 KiB): {'met' if memory_ok else 'MISSED'}")
sys.exit(0 if time_ok and memory_ok else 1)
PY
