#!/usr/bin/env bash
# avx_explain --run under Debian's kernel in full-system QEMU, where ptrace
# and the processor model's refusals are real:
#   run_case.sh INIT EXPLAIN PROGRAMS CPU_MODEL STATUS MNEMONIC "FEATURES" FUNCTION "MISSING" CAUSE PROGRAM [ARGUMENT...]
# The initramfs holds the static init, the dynamic avx_explain and
# PROGRAMS/PROGRAM with every library either loads (as ldd lists them), and
# PROGRAMS/PROGRAM_root laid over the root where there is one (a library in
# a system folder, which the loader finds by itself). The machine runs
# avx_explain --json --output /answer.json --run -- PROGRAM ARGUMENT...;
# avx_explain must end with STATUS, and its answer name the instruction
# (MNEMONIC its first word), the FEATURES it needs, its FUNCTION and what is
# MISSING, with CAUSE (a VM's CPU model's); for MNEMONIC "loader", the
# loader's refusal for x86-64-v3 of the file in FUNCTION's place (the
# program, or a library it needs) and what is MISSING for it. The missing features are this machine's own, so the
# answer is the emulated model's, not this processor's.
set -u
init=$1 explain=$2 programs=$3 model=$4 status=$5 mnemonic=$6 features=$7 function=$8 missing=$9
cause=${10}
shift 10
program=$1
shift
source "$(dirname "$0")/boot_machine.sh"
require_tool python3 python3

root=$work/root
mkdir "$root"
cp "$init" "$root/init"
cp "$explain" "$root/avx_explain"
cp "$programs/$program" "$root/$program"
copy_libraries "$root" "$explain" "$programs/$program" || fail "cannot copy the libraries"
if [ -d "$programs/${program}_root" ]; then
  cp -R "$programs/${program}_root/." "$root/" || fail "cannot lay ${program}_root over the root"
fi
printf '%s\n' /avx_explain --json --output /answer.json --run -- "/$program" "$@" >"$root/command"
boot_machine "$root" "$model"

got=$(sed -n 's/^=== command status \([0-9-]*\) ===$/\1/p' "$work/serial")
section "command stderr" "command status [0-9-]*" >"$work/err"
section answer.json "kernel log" >"$work/answer.json"
failed=0
[ "$got" = "$status" ] || { echo "avx_explain ended with $got, expected $status: $(cat "$work/err")" >&2; failed=1; }
python3 - "$work/answer.json" "/$program" "$mnemonic" "$features" "$function" "$missing" "$cause" "$work/err" <<'PY' || failed=1
import json, sys
path, program, mnemonic, features, function, missing, cause, errors = sys.argv[1:9]
try:
    answer = json.load(open(path, encoding="utf-8"))
except ValueError as error:
    sys.exit(f"FAIL: no answer ({error}): {open(errors).read()}")
run = answer["run"]
failures = []
if sorted(run["missing"]) != sorted(missing.split()):
    failures.append(f"missing {run['missing']}, expected {missing.split()}")
if mnemonic == "loader":
    if not run["loader_refused"] or run["refused_files"] != [function] or run["isa_needed"] != "x86-64-v3":
        failures.append(f"no refusal of {function} for x86-64-v3: {run}")
    if "CPU ISA level is lower than required" not in open(errors).read():
        failures.append("the loader's own message is not on standard error")
else:
    instruction = run["instruction"]
    if instruction["mnemonic"].split()[0] != mnemonic:
        failures.append(f"instruction {instruction['mnemonic']}, expected {mnemonic}")
    if instruction["extensions"] != features.split():
        failures.append(f"it needs {instruction['extensions']}, expected {features.split()}")
    if instruction["function"] != function or instruction["file"] != program:
        failures.append(f"in {instruction['function']} of {instruction['file']}, expected {function} of {program}")
if answer["causes"] != [cause]:
    failures.append(f"causes {answer['causes']}, expected {cause}")
# The emulated machine's, not this one's.
if answer["machine"]["sys_vendor"] != "QEMU":
    failures.append(f"the machine is not QEMU's: {answer['machine']}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
# What the test needs the host to have, so that it shows the model's answer.
# /proc/cpuinfo's names, where they are not the features' own in lower case.
declare -A cpuinfo_flag=([LZCNT]=abm)
for feature in $missing; do
  flag=${cpuinfo_flag[$feature]:-$(tr '[:upper:]' '[:lower:]' <<<"$feature")}
  grep -qw "$flag" /proc/cpuinfo ||
    { echo "FAIL: this machine lacks $feature too: the case cannot tell the model's answer from its own" >&2; failed=1; }
done
exit $failed
