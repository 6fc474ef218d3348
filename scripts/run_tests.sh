#!/usr/bin/env bash
# Builds every configuration of CMakePresets.json, in its order, and runs
# each one's tests (its test preset): GCC and Clang, static, x86-64-v3, LTO,
# 32-bit Linux, Windows with GCC and with Clang, the sanitizers, a build
# without the test frameworks, and fuzzing. Which tests a configuration
# registers and runs is decided in CMake and in the presets, not here.
# With CI=true compiler warnings are errors. FUZZ_SECONDS sets the fuzzing
# time (0 leaves the fuzz preset out).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install_deps.sh"
avx_report_install_deps test
cd "$root"

export FUZZ_SECONDS=${FUZZ_SECONDS:-60}
[[ "$FUZZ_SECONDS" =~ ^[0-9]+$ ]] ||
  { echo "FUZZ_SECONDS must be a whole number of seconds, not '$FUZZ_SECONDS'" >&2; exit 2; }
jobs=$(nproc)
werror=OFF
[ "${CI:-}" = true ] && werror=ON

preset=
# A step that fails has printed its own words; this names the step.
trap 'echo "run_tests.sh: ${preset:+$preset: }\"$BASH_COMMAND\" ended with status $?" >&2' ERR
configure_presets=$(python3 "$root/scripts/presets.py" configure)
mapfile -t presets <<<"$configure_presets"
test_preset_names=$(python3 "$root/scripts/presets.py" test)
mapfile -t test_presets <<<"$test_preset_names"
results=()
for preset in "${presets[@]}"; do
  if [ "$preset" = fuzz ] && [ "$FUZZ_SECONDS" -eq 0 ]; then
    continue
  fi
  echo "=== $preset" >&2
  cmake --preset "$preset" -DAVX_REPORT_WERROR=$werror >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  if [[ " ${test_presets[*]} " == *" $preset "* ]]; then
    build_dir=$(python3 "$root/scripts/presets.py" binary-dir "$preset")
    python3 "$root/scripts/check_labels.py" "$preset"
    results+=("$build_dir/ctest-results.xml")
    ctest --preset "$preset" -j "$jobs" --output-junit "$build_dir/ctest-results.xml"
  fi
done

echo "=== summary" >&2
python3 "$root/scripts/test_summary.py" "${results[@]}" >&2
echo "all checks passed" >&2
