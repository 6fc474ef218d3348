# Sourced by the end-to-end scripts: how to run a program on an emulated
# processor model. AVX_REPORT_RUNNER names the runner:
#   qemu-x86_64 (the default)  a 64-bit Linux program in qemu's user-mode emulator
#   qemu-i386                  a 32-bit Linux program in the same
# launch_with (an array, empty by default) goes in front of the runner.
runner=${AVX_REPORT_RUNNER:-qemu-x86_64}
launch_with=()

# Exits 77 (skipped) when this machine lacks the runner.
require_runner() {
  case $runner in
    qemu-x86_64 | qemu-i386)
      command -v "$runner" >/dev/null 2>&1 ||
        { echo "$runner not found: install qemu-user to run the emulated processors" >&2; exit 77; }
      ;;
    *) echo "unknown runner $runner" >&2; exit 2 ;;
  esac
}

# run_on_model MODEL PROGRAM [ARGS...]
run_on_model() {
  local model=$1
  shift
  "${launch_with[@]}" "$runner" -cpu "$model" "$@"
}

# Standard error without the emulator's own lines (the features a model
# names that the emulator cannot provide).
without_runner_noise() {
  grep -v -E '^qemu-(x86_64|i386): warning: ' || true
}

# Only the variables a case names may reach the report.
unset_override_variables() {
  local name
  for name in $(compgen -e); do
    case $name in LIBYUV_*) unset "$name" ;; esac
  done
}
