# shellcheck shell=bash
# Sourced by the end-to-end scripts: how to run a program of this platform,
# on this processor or on an emulated processor model. AVX_REPORT_RUNNER
# names the runner:
#   qemu-x86_64 (the default)  a 64-bit Linux program in qemu's user-mode emulator
#   qemu-i386                  a 32-bit Linux program in the same
#   wine                       a 64-bit Windows program under Wine, itself inside
#                              qemu-x86_64 for an emulated model
# With wine, WINEPREFIX names the Wine folder to use (made on first use).
# launch_with (an array, empty by default) goes in front of the runner.
source "$(dirname "${BASH_SOURCE[0]}")/require_tool.sh"
runner=${AVX_REPORT_RUNNER:-qemu-x86_64}
launch_with=()
# A test of these retries puts a Wine that fails to start in the loader's
# place (AVX_REPORT_WINE_LOADER); every other caller has Debian's.
wine_loader=${AVX_REPORT_WINE_LOADER:-/usr/lib/wine/wine64}

# The runner must be installed (see require_tool.sh for what happens if not).
require_runner() {
  case $runner in
    qemu-x86_64 | qemu-i386) require_tool "$runner" qemu-user ;;
    wine)
      require_tool qemu-x86_64 qemu-user
      require_wine
      ;;
    *) echo "unknown runner $runner" >&2; exit 2 ;;
  esac
}

# Wine itself, with its folder made and its server running. Debian's wine64
# brings the loader, wine the server.
require_wine() {
  [ -x "$wine_loader" ] || missing_tool "$wine_loader" wine64
  require_tool wineserver wine
  export WINEPREFIX=${WINEPREFIX:-$HOME/.wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  make_wine_prefix || exit 1
  # The server, and Wine's own services (services.exe, winedevice.exe and
  # the rest) that the first program starts, inherit that program's output
  # and outlive it: started here with nowhere to write, they cannot hold a
  # test's pipe open. They stay a minute after the last program ends. The
  # server's parent returns once it takes connections; with a server
  # already running it does nothing.
  wineserver -p60 </dev/null >/dev/null 2>&1 || true
  "$wine_loader" cmd /c exit 0 </dev/null >/dev/null 2>&1 || true
}

# The Wine folder, made once (about 6 s) before any program runs in it;
# several tests may start at once, and the others wait. wineboot returns
# while its server still holds the registry, which it writes (system.reg)
# only as it ends: the server is waited for, and the folder is marked as
# made after it, so that no program starts in a folder half made, and no
# later test makes it again. Wine that fails to start (status 1, nothing
# said under WINEDEBUG=-all) is tried again, twice at most.
make_wine_prefix() {
  local made=$WINEPREFIX/.made-by-require-wine log=$WINEPREFIX.wineboot.log
  [ -f "$made" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")" || return 1
  (
    flock 9 || exit 1
    [ -f "$made" ] && exit 0
    # The lock's descriptor is closed for Wine, whose server and services
    # would otherwise hold the lock as long as they live.
    for attempt in 1 2 3; do
      if "$wine_loader" wineboot -i </dev/null >"$log" 2>&1 9>&- && wineserver -w 9>&- &&
        [ -f "$WINEPREFIX/system.reg" ]; then
        touch "$made" && exit 0
      fi
      echo "runner.sh: Wine did not make its folder $WINEPREFIX (run $attempt of 3)" >&2
      [ "$attempt" -lt 3 ] && sleep 1
    done
    echo "cannot make the Wine folder $WINEPREFIX; wineboot said:" >&2
    cat "$log" >&2
    exit 1
  ) 9>"$WINEPREFIX.lock"
}

# run_here PROGRAM [ARGS...]: on this processor.
run_here() {
  case $runner in
    wine) "${launch_with[@]}" "$wine_loader" "$@" ;;
    *) "${launch_with[@]}" "$@" ;;
  esac
}

# The oldest processor model the runner's programs must run on.
# shellcheck disable=SC2034 # read by the scripts that source this one
case $runner in
  qemu-i386) oldest_model=pentium2 ;;
  *) oldest_model=qemu64 ;;
esac

# run_on_model MODEL PROGRAM [ARGS...]
run_on_model() {
  local model=$1
  shift
  case $runner in
    # Without WINELOADERNOEXEC, Wine's loader executes itself anew, outside
    # the emulator, and the program runs on this processor instead.
    wine) WINELOADERNOEXEC=1 "${launch_with[@]}" qemu-x86_64 -cpu "$model" "$wine_loader" "$@" ;;
    *) "${launch_with[@]}" "$runner" -cpu "$model" "$@" ;;
  esac
}

# Standard error without the runner's own lines: the features a model names
# that the emulator cannot provide, and Wine's complaints about its setup.
without_runner_noise() {
  grep -v -E '^qemu-(x86_64|i386): warning: |^[0-9a-f]{4}:(err|fixme|warn):' || true
}

# The text a program of this platform writes for an LF-only text file: a
# Windows program's lines end in CR LF.
as_platform_text() {
  case $runner in
    wine) sed 's/$/\r/' "$@" ;;
    *) cat "$@" ;;
  esac
}

# Only the variables a case names may reach the report.
unset_override_variables() {
  local name
  for name in $(compgen -e); do
    case $name in LIBYUV_*) unset "$name" ;; esac
  done
}
