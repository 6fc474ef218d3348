#!/usr/bin/env bash
# Builds avx_report and prints this machine's report.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_deps.sh"
avx_report_install_deps
cmake -S "$root" -B "$root/build" -DAVX_REPORT_TESTS=OFF >/dev/null
cmake --build "$root/build" --target avx_report -j "$(nproc)" >/dev/null
exec "$root/build/report/avx_report"
