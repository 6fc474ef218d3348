#!/usr/bin/env bash
# Boots Debian's kernel in full-system QEMU with an initramfs of the static
# init, the static avx_report and the static avx_explain, and checks what
# the machine printed:
#   boot_case.sh INIT BINARY EXPLAIN EXPECTED_FILE CPU_MODEL KERNEL_LOG_LINE "CAUSES" "NEXT" [KERNEL_PARAMETER...]
# The report's standard output must equal EXPECTED_FILE, standard error be
# empty and the exit status 0; the kernel's log must hold KERNEL_LOG_LINE,
# so that a kernel that ignored a parameter fails the case instead of
# passing it untested. avx_explain --json must name CAUSES, see every
# parameter on the kernel command line, and tell the user what NEXT holds
# (phrases joined by '&', or -).
# The emulator, cpio and a readable kernel must be there (boot_machine.sh).
set -u
init=$1 binary=$2 explain=$3 expected=$4 model=$5 log_line=$6 causes=$7 next=$8
shift 8
source "$(dirname "$0")/boot_machine.sh"

mkdir "$work/root"
cp "$init" "$work/root/init"
cp "$binary" "$work/root/avx_report"
cp "$explain" "$work/root/avx_explain"
boot_machine "$work/root" "$model" "$@"

section "avx_report stdout" "avx_report stderr" >"$work/out"
section "avx_report stderr" "avx_report status [0-9-]*" >"$work/err"
section "kernel log" end >"$work/kernel.log"
report_status=$(sed -n 's/^=== avx_report status \([0-9-]*\) ===$/\1/p' "$work/serial")

failed=0
grep -qF "$log_line" "$work/kernel.log" || {
  echo "the kernel's log lacks \"$log_line\"; its x86/fpu lines:" >&2
  grep 'x86/fpu' "$work/kernel.log" >&2
  failed=1
}
diff -u --label expected --label "actual on $model, kernel parameters: $*" "$expected" "$work/out" || failed=1
[ ! -s "$work/err" ] || { echo "unexpected standard error:" >&2; cat "$work/err" >&2; failed=1; }
[ "$report_status" = 0 ] || { echo "exit status $report_status, expected 0" >&2; failed=1; }

section "avx_explain stdout" "avx_explain stderr" >"$work/explain.json"
grep -q '^=== avx_explain status 0 ===$' "$work/serial" ||
  { echo "avx_explain did not end with status 0: $(section "avx_explain stderr" "avx_explain status [0-9-]*")" >&2; failed=1; }
require_tool python3 python3
python3 - "$work/explain.json" "$causes" "$next" "$@" <<'PY' || failed=1
import json, sys
answer = json.load(open(sys.argv[1], encoding="utf-8"))
causes, phrases, parameters = sys.argv[2].split(), sys.argv[3], sys.argv[4:]
failures = []
if answer["causes"] != causes:
    failures.append(f"avx_explain names {answer['causes']}, expected {causes}")
next_steps = " ".join(explanation["next"] for explanation in answer["explanations"])
for parameter in parameters:
    if parameter not in answer["os"]["command_line_words"]:
        failures.append(f"avx_explain did not see {parameter} on the kernel command line")
for phrase in ([] if phrases == "-" else [part.strip() for part in phrases.split("&")]):
    if phrase not in next_steps:
        failures.append(f"avx_explain's next steps lack \"{phrase}\": {next_steps}")
# The platform is QEMU's system emulator, whose DMI and /proc/cpuinfo are
# this machine's own.
if answer["machine"]["sys_vendor"] != "QEMU" or answer["os"]["proc_cpuinfo"]["state"] == "another processor":
    failures.append(f"the machine is not seen as QEMU's: {answer['machine']}, {answer['os']['proc_cpuinfo']}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
exit $failed
