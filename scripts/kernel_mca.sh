#!/usr/bin/env bash
# The throughput llvm-mca predicts for the kernel's loop and for the previous
# method's (bench/argb_to_uv_previous.cpp), as Clang compiles them, in cycles
# per 32 pixels (32 columns of the row pair), on Haswell, Skylake, Ice Lake,
# Zen 3 and Zen 4 (llvm-mca 16: the first that models Zen 4).
# Fails when the kernel is predicted slower than the previous method on any.
#   bash scripts/kernel_mca.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/tests/shell/require_tool.sh"
require_tool clang++ clang
require_tool llvm-mca-16 llvm-16
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
models=(haswell skylake icelake-server znver3 znver4)

# The first innermost loop of the file's code, from its header label to the
# jump back to it, without assembler directives.
loop_of() {  # loop_of SOURCE
  clang++ -O2 -std=c++17 -march=x86-64 -mtune=generic -I"$root" -S "$1" -o "$work/code.s"
  awk '
    /Inner Loop Header/ { label = $1; sub(/:$/, "", label); inside = 1; next }
    inside && $1 ~ /^j/ && $2 == label { print; exit }
    inside && NF > 0 && $1 !~ /^[.#]/ { print }
  ' "$work/code.s"
}

cycles_per_32_px() {  # cycles_per_32_px LOOP_FILE PIXELS_PER_ITERATION MODEL
  local total
  total=$(llvm-mca-16 -mcpu="$3" -iterations=1000 "$1" 2>/dev/null | awk '/^Total Cycles:/ { print $3 }')
  [ -n "$total" ] || { echo "llvm-mca could not read $1 for $3" >&2; exit 1; }
  awk -v total="$total" -v pixels="$2" 'BEGIN { printf "%.2f", total / 1000 / (pixels / 32) }'
}

loop_of "$root/bench/argb_to_uv_previous.cpp" >"$work/previous.s"
loop_of "$root/convert/argb_to_uv.cpp" >"$work/kernel.s"
{ [ -s "$work/previous.s" ] && [ -s "$work/kernel.s" ]; } || { echo "no loop found in the code" >&2; exit 1; }

printf '%-44s' "cycles per 32 px, llvm-mca, $(clang++ --version | head -n 1 | sed 's/ (.*//') -O2"
printf ' %8s' "${models[@]}"
printf '\n'
status=0
declare -A previous
for name in previous kernel; do
  # 32 pixels a step for the previous method, 64 for the kernel's loop.
  pixels=32
  [ $name = kernel ] && pixels=64
  label="previous method (32 px a step)"
  [ $name = kernel ] && label="kernel (64 px a step)"
  printf '%-44s' "$label"
  for model in "${models[@]}"; do
    cycles=$(cycles_per_32_px "$work/$name.s" $pixels "$model")
    printf ' %8s' "$cycles"
    if [ $name = previous ]; then
      previous[$model]=$cycles
    elif awk -v new="$cycles" -v old="${previous[$model]}" 'BEGIN { exit !(new > old) }'; then
      status=1
    fi
  done
  printf '\n'
done
[ $status -eq 0 ] || echo "FAIL: the kernel is predicted slower than the previous method on a model above" >&2
exit $status
