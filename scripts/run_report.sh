#!/usr/bin/env bash
# Builds avx_report and avx_explain in build-report/ and prints this machine's report. Needs
# only CMake, a C++ compiler and make, and nlohmann-json3-dev's header for avx_explain;
# installs them when missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_deps.sh"
avx_report_install_deps build
cmake -S "$root" -B "$root/build-report" -DAVX_REPORT_TESTS=OFF >/dev/null
cmake --build "$root/build-report" --target avx_report avx_explain -j "$(nproc)" >/dev/null
exec "$root/build-report/report/avx_report"
