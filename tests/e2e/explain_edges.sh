#!/usr/bin/env bash
# avx_explain at its interfaces:   explain_edges.sh CASE BINARY VERSION
#   native           on this processor, natively: every level's "supported"
#                    is the 64-bit dynamic loader's own verdict (a 32-bit
#                    program judges them as a 64-bit OS would), a 32-bit
#                    program has no probe for what 32-bit mode lacks, and
#                    AVX2's "runs" says whether the kernel's trial completed
#   native-causes    on this processor, natively, the default answer's
#                    causes against what others say of it: no cause of a
#                    missing level the 64-bit loader supports (ld.so --help),
#                    and no feature named claimed-but-refused that
#                    /proc/cpuinfo shows without its probe refusing it, nor
#                    one whose probe ran it
#   require          --require x86-64-v3 exits 0 on Haswell and 1 on
#                    Haswell,-f16c naming F16C; a feature list likewise; the
#                    spellings people type, each missing feature named in
#                    both spellings and only the causes of what was asked;
#                    the loader's tunables counted for a level only; a
#                    note given 30,000 times printed once, with its count
#   withdrawn        natively, where the kernel says it withdrew a feature
#                    (TSX off, RDSEED on Zen 5), --require names
#                    feature-withdrawn and no cause of a missing feature;
#                    skipped (77) where it withdrew none, this processor's
#                    own lack
#   loader-tunables  natively, under each of a list of GLIBC_TUNABLES (each
#                    x86 name glibc 2.36's loader takes, written here, not
#                    read off the table under test), every level's
#                    "supported", --format env's level and --require v3's
#                    status are what ld.so --help says; --list names no
#                    glibc name the loader lacks
#   spellings        every GCC name of the feature table is an option of
#                    this machine's GCC (gcc -Q --help=target)
#   usage            a bad option, an unknown level or feature: status 2 and
#                    a message, a long argument quoted in part; --help,
#                    --version and --list: status 0
#   write-error      output that cannot be written: status 3 and the reason
#   out-of-memory    memory that runs out at any of its allocations: status 4
#                    and one line on standard error, or the whole answer
#                    (with the allocation shim given as SHIM)
# The runner comes from AVX_REPORT_RUNNER (see runner.sh).
#   explain_edges.sh CASE BINARY VERSION [SHIM]
set -u
case_name=$1 binary=$2 version=$3 shim=${4:-}
source "$(dirname "$0")/../shell/runner.sh"
require_runner
unset_override_variables
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
expect_status() {  # expect_status WANT WHAT COMMAND...
  local want=$1 what=$2
  shift 2
  "$@" >"$work/out" 2>"$work/raw_err"
  local got=$?
  without_runner_noise <"$work/raw_err" | tr -d '\r' >"$work/err"
  [ "$got" -eq "$want" ] || fail "$what: status $got, expected $want: $(cat "$work/err")"
}

case $case_name in
  native)
    require_tool python3 python3
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    expect_status 0 "--json" run_here "$binary" --json
    "$loader" --help >"$work/loader"
    python3 - "$(dirname "$0")" "$work/out" "$work/loader" <<'PY' || exit 1
import json, sys
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, sys.argv[1])
from loader_levels import differences
answer = json.load(open(sys.argv[2], encoding="utf-8"))
failures = differences(answer, open(sys.argv[3], encoding="utf-8").read())
if answer["program_is_64_bit"] is False:
    for name in ("LM", "CMPXCHG16B", "LAHF-SAHF"):
        if answer["features"][name]["runs"] is not None:
            failures.append(f"{name} has a probe in a 32-bit program")
# Each probe natively: it runs where its feature is usable, and nowhere else
# but under a hypervisor, whose host may run what its CPU model hides.
for name, feature in answer["features"].items():
    usable = feature["claimed"] and feature["enabled"] is not False
    if feature["runs"] is False and usable:
        failures.append(f"{name}'s probe fails where {name} is usable")
    if feature["runs"] is True and not usable and not answer["hypervisor"]["present"]:
        failures.append(f"{name}'s probe runs where {name} is not usable")
avx2_runs = answer["features"]["AVX2"]["runs"]
if answer["report"]["avx2"] and (answer["report"]["trial"] == "complete") != avx2_runs:
    failures.append(f"the trial {answer['report']['trial']} but AVX2 runs {avx2_runs}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    ;;
  native-causes)
    require_tool python3 python3
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    unset GLIBC_TUNABLES
    expect_status 0 "--json" run_here "$binary" --json
    "$loader" --help >"$work/loader"
    sed '/^$/q' /proc/cpuinfo >"$work/cpuinfo"
    python3 - "$(dirname "$0")" "$work/out" "$work/loader" "$work/cpuinfo" <<'PY' || exit 1
import json, re, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
from loader_levels import highest_level
answer = json.load(open(sys.argv[2], encoding="utf-8"))
loader_level = int(highest_level(open(sys.argv[3], encoding="utf-8").read())[-1])
flags_line = re.search(r"^flags\s*:(.*)$", open(sys.argv[4], encoding="utf-8").read(), re.M)
shown = set(flags_line.group(1).split()) if flags_line else set()
# What each cause says is missing, by the level it takes from a program
# (from what the causes mean, as --list and the manual give them).
missing_at_level = {
    1: ("vm-model-lacks-v1", "processor-lacks-v1"),
    2: ("vm-model-lacks-v2", "processor-lacks-v2"),
    3: ("vm-model-lacks-avx", "processor-lacks-avx", "vm-model-lacks-avx2",
        "processor-lacks-avx2", "haswell-but-not-v3", "vm-model-lacks-v3", "processor-lacks-v3",
        "os-disabled-xsave", "os-disabled-ymm", "cpuid-limited"),
    4: ("vm-model-lacks-v4", "processor-lacks-v4", "os-disabled-zmm"),
}
failures = []
if not answer["causes"]:
    failures.append("the default answer gives no cause")
for level in range(1, loader_level + 1):
    for cause in missing_at_level[level]:
        if cause in answer["causes"]:
            failures.append(f"[{cause}], where the loader supports x86-64-v{loader_level}")
if loader_level >= 3 and not answer["need"]["met"]:
    failures.append(f"x86-64-v3 not met ({answer['need']['missing']}), where the loader supports it")
def named_in(text, name):
    return re.search(rf"(?<![\w.-]){re.escape(name)}(?![\w-]|\.\d)", text) is not None
for explanation in answer["explanations"]:
    if explanation["id"] != "claimed-but-refused":
        continue
    for name, feature in answer["features"].items():
        if not named_in(explanation["why"], name):
            continue
        if feature["runs"] is True:
            failures.append(f"[claimed-but-refused] names {name}, whose probe ran it")
        elif feature["runs"] is None and feature["linux"] in shown:
            failures.append(f"[claimed-but-refused] names {name}, which has no probe and "
                            f"/proc/cpuinfo shows ({feature['linux']})")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    ;;
  require)
    expect_status 0 "--require x86-64-v3 on Haswell" run_on_model Haswell "$binary" --require x86-64-v3
    [ ! -s "$work/out" ] || fail "--require alone printed on standard output: $(cat "$work/out")"
    expect_status 1 "--require x86-64-v3 on Haswell,-f16c" run_on_model Haswell,-f16c "$binary" \
      --require x86-64-v3
    grep -q '^avx_explain:   F16C (f16c): not claimed by CPUID$' "$work/err" ||
      fail "the refusal does not name F16C: $(cat "$work/err")"
    grep -q '^avx_explain: \[haswell-but-not-v3\]' "$work/err" ||
      fail "the refusal does not give the cause: $(cat "$work/err")"
    expect_status 0 "--require avx2,fma on Haswell" run_on_model Haswell "$binary" --require avx2,fma
    expect_status 1 "--require=avx2 where AVX2 is refused" run_on_model qemu64,+avx,+avx2,+xsave \
      "$binary" --require=avx2
    grep -q '^avx_explain:   AVX2 (avx2): refused when run$' "$work/err" ||
      fail "the refusal does not say AVX2 was refused: $(cat "$work/err")"
    # As people spell them: Linux's names, GCC's, archspec's level, any case.
    for need in sse4_2,lahf_lm,cx16,pni,popcnt sse4.2,sahf x86_64_v2 X86-64-V2 v2; do
      expect_status 0 "--require $need on Nehalem" run_on_model Nehalem "$binary" --require "$need"
    done
    # GCC's -march names: what GCC enables for them, but what compilers never
    # emit on their own (Haswell-noTSX has no HLE or RTM).
    expect_status 0 "--require haswell on Haswell-noTSX" run_on_model Haswell-noTSX "$binary" --require haswell
    expect_status 1 "--require haswell on SandyBridge" run_on_model SandyBridge "$binary" --require haswell
    grep -q '^avx_explain:   AVX2 (avx2): not claimed by CPUID$' "$work/err" ||
      fail "--require haswell's refusal does not name AVX2: $(cat "$work/err")"
    expect_status 0 "--require znver3 on EPYC-Milan" run_on_model EPYC-Milan "$binary" --require znver3
    expect_status 2 "--require znver4, which GCC 12 does not know" run_here "$binary" --require znver4
    # Only what was asked is explained: on kvm64, SSE4.2 and nothing of AVX.
    expect_status 1 "--require sse4_2 on kvm64" run_on_model kvm64 "$binary" --require sse4_2
    grep -q '^avx_explain:   SSE4.2 (sse4_2): not claimed by CPUID$' "$work/err" ||
      fail "the refusal does not name SSE4.2 (sse4_2): $(cat "$work/err")"
    grep -q '^avx_explain: \[vm-model-lacks-v2\]' "$work/err" ||
      fail "the refusal does not give x86-64-v2's cause: $(cat "$work/err")"
    if grep -q 'AVX' "$work/err"; then fail "the refusal of SSE4.2 explains AVX: $(cat "$work/err")"; fi
    expect_status 1 "--require abm on Nehalem" run_on_model Nehalem "$binary" --require abm
    grep -q "^avx_explain: note: 'abm' is taken as LZCNT" "$work/err" ||
      fail "the meaning taken for abm is not said: $(cat "$work/err")"
    # The loader's tunables count for a level, not for a feature asked alone
    # (on Linux: Windows has no glibc loader).
    [ "${AVX_REPORT_RUNNER:-}" = wine ] && exit 0
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 expect_status 1 "--require x86-64-v3 with AVX2 masked" \
      run_on_model Haswell "$binary" --require x86-64-v3
    grep -q '^avx_explain:   AVX2 (avx2): masked for the loader' "$work/err" ||
      fail "the refusal does not name the loader's mask: $(cat "$work/err")"
    GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2 expect_status 0 "--require avx2 with AVX2 masked" \
      run_on_model Haswell "$binary" --require avx2
    # A note once, however often its spelling is given (not under Wine: a
    # Windows command line holds 32767 characters).
    many_abm=abm$(printf ',abm%.0s' {1..29999})
    expect_status 0 "--require abm 30000 times on Haswell" run_on_model Haswell "$binary" \
      --require "$many_abm"
    [ "$(cat "$work/err")" = "avx_explain: note: 'abm' is taken as LZCNT, as /proc/cpuinfo means it (GCC's -mabm also means POPCNT) (given 30000 times)" ] ||
      fail "--require abm 30000 times: standard error holds $(wc -l <"$work/err") lines: $(head -c 300 "$work/err")"
    ;;
  withdrawn)
    # What the kernel says of this machine, read here from its own files
    # rather than from avx_explain: TSX turned off (tsx_async_abort), or
    # RDSEED dropped from /proc/cpuinfo on AMD's family 26 (Zen 5).
    require_tool python3 python3
    tsx_state=$(cat /sys/devices/system/cpu/vulnerabilities/tsx_async_abort 2>/dev/null)
    first_processor=$(sed '/^$/q' /proc/cpuinfo)
    features=()
    if [[ $tsx_state == *"TSX disabled"* ]]; then
      features=(rtm hle)
    elif grep -q '^vendor_id[[:space:]]*: AuthenticAMD$' <<<"$first_processor" &&
      grep -q '^cpu family[[:space:]]*: 26$' <<<"$first_processor" &&
      ! grep -q '^flags.* rdseed\( \|$\)' <<<"$first_processor"; then
      features=(rdseed)
    fi
    [ "${#features[@]}" -gt 0 ] ||
      skip_test "this processor has no feature its kernel withdraws (TSX turned off, RDSEED on Zen 5): the unit tests judge withdrawals on fake processors"
    for feature in "${features[@]}"; do
      expect_status 1 "--require $feature" run_here "$binary" --require "$feature"
      grep -q "^avx_explain:   [A-Z]* ($feature): withdrawn for " "$work/err" ||
        fail "--require $feature does not say it is withdrawn: $(cat "$work/err")"
      grep -q '^avx_explain: \[feature-withdrawn\] ' "$work/err" ||
        fail "--require $feature does not name feature-withdrawn: $(cat "$work/err")"
      if grep -E 'lacks-extension|runs-but-not-claimed|proc-cpuinfo-differs|CPU model with' "$work/err"; then
        fail "--require $feature gives a cause of a missing feature: $(cat "$work/err")"
      fi
    done
    # By default it is named where CPUID still claims it, which programs
    # then use, and only there.
    expect_status 0 "--json" run_here "$binary" --json
    python3 - "$work/out" "${features[@]}" <<'PY' || exit 1
import json, sys
answer = json.load(open(sys.argv[1], encoding="utf-8"))
claimed = [name for name in sys.argv[2:] if answer["features"][name.upper()]["claimed"]]
named = "feature-withdrawn" in answer["causes"]
if named != bool(claimed):
    print(f"FAIL: the default answer {'names' if named else 'does not name'} feature-withdrawn, "
          f"and CPUID claims {claimed or 'none'} of {sys.argv[2:]}", file=sys.stderr)
    sys.exit(1)
PY
    ;;
  loader-tunables)
    require_tool python3 python3
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    # The x86 features glibc 2.36's glibc.cpu.hwcaps masks, as it spells
    # them: those of the levels first, then those of no level (which must
    # change no level). Not --list's, which comes from the table under test.
    glibc_names=(CX8 CMOV SSE2 POPCNT SSSE3 SSE4_1 SSE4_2 AVX AVX2 BMI1 BMI2 FMA LZCNT MOVBE
      OSXSAVE AVX512F AVX512BW AVX512CD AVX512DQ AVX512VL
      HTT IBT RTM ERMS FMA4 SHSTK XSAVE XSAVEC AVX512ER AVX512PF)
    expect_status 0 "--list" run_here "$binary" --list
    mapfile -t listed < <(awk '/^Features/ { on = 1; next } on && /^  [A-Z]/ && $5 != "-" && $1 != "name" { print $5 } /^$/ { on = 0 }' "$work/out")
    for name in "${listed[@]}"; do
      [[ " ${glibc_names[*]} " == *" $name "* ]] || fail "--list gives $name, a name glibc 2.36's loader does not take"
    done
    tunables=("glibc.cpu.hwcaps=-AVX2,-AVX512F" "glibc.cpu.hwcaps=-AVX2:glibc.cpu.hwcaps=-AVX512F"
      "glibc.cpu.hwcaps=+AVX2,-avx2,--AVX2, -AVX2" "glibc.cpu.hwcaps=-XSAVE" "glibc.cpu.hwcaps=-XSAVEC"
      "glibc.cpu.hwcaps=-XSAVE,-XSAVEC" "glibc.cpu.hwcaps=-F16C,-CMPXCHG16B,-LAHF64_SAHF64,-SSE3,-FPU"
      "foo:glibc.cpu.hwcaps=-SSE4_2:x=y=z" "glibc.cpu.hwcaps=-AVX2=x" "GLIBC.CPU.HWCAPS=-AVX2"
      "glibc.cpu.hwcaps=-MOVBE,-POPCNT")
    for name in "${glibc_names[@]}"; do
      tunables+=("glibc.cpu.hwcaps=-$name")
    done
    for value in "${tunables[@]}"; do
      GLIBC_TUNABLES=$value "$loader" --help >"$work/loader"
      GLIBC_TUNABLES=$value run_here "$binary" --json >"$work/json" 2>"$work/err" ||
        fail "--json under GLIBC_TUNABLES=$value: $(cat "$work/err")"
      GLIBC_TUNABLES=$value run_here "$binary" --format env >"$work/env" 2>"$work/err" ||
        fail "--format env under GLIBC_TUNABLES=$value: $(cat "$work/err")"
      GLIBC_TUNABLES=$value run_here "$binary" --require x86-64-v3 >/dev/null 2>"$work/err"
      require_status=$?
      python3 - "$(dirname "$0")" "$work/json" "$work/loader" "$value" "$work/env" "$require_status" <<'PY' || exit 1
import json, re, sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[1])
from loader_levels import differences, highest_level
loader_help = open(sys.argv[3], encoding="utf-8").read()
failures = differences(json.load(open(sys.argv[2], encoding="utf-8")), loader_help)
loader_level = int(highest_level(loader_help)[-1])
env_level = re.search(r"^X86_64_LEVEL=(\d+)$", open(sys.argv[5], encoding="utf-8").read(), re.M)
# The loader shows v2 to v4: below v2 it cannot tell v1 from none.
if not env_level:
    failures.append("--format env gives no X86_64_LEVEL")
elif int(env_level.group(1)) != loader_level and not (loader_level == 1 and int(env_level.group(1)) < 1):
    failures.append(f"--format env says level {env_level.group(1)}, the loader {loader_level}")
want_status = 0 if loader_level >= 3 else 1
if int(sys.argv[6]) != want_status:
    failures.append(f"--require x86-64-v3 exits {sys.argv[6]}, the loader's level being {loader_level}")
for failure in failures:
    print(f"FAIL: GLIBC_TUNABLES={sys.argv[4]}: {failure}", file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    done
    ;;
  spellings)
    compiler=${AVX_REPORT_TEST_CC:-gcc}
    require_tool "$compiler" gcc
    "$compiler" -Q --help=target >"$work/gcc" 2>/dev/null || fail "$compiler -Q --help=target fails"
    expect_status 0 "--list" run_here "$binary" --list
    mapfile -t names < <(awk '/^Features/ { on = 1; next } on && /^  [A-Z]/ && $4 != "-" && $1 != "name" { print $4 } /^$/ { on = 0 }' "$work/out")
    [ "${#names[@]}" -ge 20 ] || fail "--list gives only ${#names[@]} GCC names"
    for name in "${names[@]}"; do
      grep -q -- "^  -m${name}[[:space:]]" "$work/gcc" || fail "GCC has no option -m$name"
    done
    ;;
  usage)
    for arguments in "--frobnicate" "--require" "--require x86-64-v5" "--require avx2,avx9" \
      "--require avx2,,fma" "--require avx2 --require fma" "extra" \
      "--require $(printf 'a%.0s' {1..64})" "--require $(head -c 20000 /dev/zero | tr '\0' x)"; do
      # shellcheck disable=SC2086 # each line is a list of arguments
      expect_status 2 "avx_explain $arguments" run_here "$binary" $arguments
      [ -s "$work/err" ] || fail "avx_explain ${arguments:0:40}: no message on standard error"
      [ ! -s "$work/out" ] || fail "avx_explain ${arguments:0:40}: printed on standard output"
      [ "$(wc -c <"$work/err")" -lt 400 ] || fail "avx_explain ${arguments:0:40}: the argument echoed whole"
    done
    expect_status 0 "--list" run_here "$binary" --list
    grep -q '^  SSE4.2 .* sse4_2 .* sse4.2 .* SSE4_2 ' "$work/out" || fail "--list lacks SSE4.2's spellings"
    expect_status 0 "--version" run_here "$binary" --version
    [ "$(tr -d '\r' <"$work/out")" = "avx_explain $version" ] || fail "--version says $(cat "$work/out")"
    expect_status 0 "--help" run_here "$binary" --help
    grep -q -- '--require NEED' "$work/out" || fail "--help does not describe --require"
    ;;
  write-error)
    run_here "$binary" --json >/dev/full 2>"$work/raw_err"
    got=$?
    [ "$got" -eq 3 ] || fail "status $got writing to /dev/full, expected 3"
    without_runner_noise <"$work/raw_err" | tr -d '\r' >"$work/err"
    [ "$(cat "$work/err")" = "avx_explain: write error: No space left on device" ] ||
      fail "standard error: $(cat "$work/err")"
    ;;
  out-of-memory)
    [ -n "$shim" ] || fail "out-of-memory needs the allocation shim"
    # The number of allocations a whole run makes, found by failing from a
    # count that is never reached downwards.
    failed_somewhere=0
    for first_failing in 1 2 3 5 8 13 21 34 55 89 144 233 377 610 987 1597 2584 4181 6765 10946; do
      AVX_REPORT_TEST_FAIL_MALLOC=$first_failing LD_PRELOAD=$shim "$binary" >"$work/out" 2>"$work/err"
      got=$?
      if [ "$got" -eq 4 ]; then
        [ "$(cat "$work/err")" = "avx_explain: out of memory" ] ||
          fail "malloc failing from call $first_failing: standard error: $(head -c 300 "$work/err")"
        failed_somewhere=1
      elif [ "$got" -eq 0 ]; then
        grep -q '^Why, and what to do$' "$work/out" ||
          fail "malloc failing from call $first_failing: status 0 without the whole answer"
      else
        fail "malloc failing from call $first_failing: status $got: $(head -c 300 "$work/err")"
      fi
    done
    [ "$failed_somewhere" -eq 1 ] || fail "no failing allocation reached the out-of-memory path"
    ;;
  *) fail "unknown case $case_name" ;;
esac
