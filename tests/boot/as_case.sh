#!/usr/bin/env bash
# avx_explain --as under Debian's kernel in full-system QEMU: its sandbox
# (mount namespace, throwaway tmpfs, read-only remounts), seccomp and
# ptrace as that kernel grants them, with Debian's static user-mode
# emulators inside the booted machine:
#   as_case.sh INIT EXPLAIN PROGRAMS CPU_MODEL
# The initramfs holds the static init, the dynamic avx_explain, /bin/sh
# (dash), PROGRAMS/one_instruction_64, the libraries of all three, and
# qemu-x86_64-static and qemu-i386-static as /usr/bin/qemu-x86_64 and
# /usr/bin/qemu-i386. The machine runs
#   avx_explain --as x86-64-v2 --json --output /answer.json -- /bin/sh -c '/one_instruction_64 AVX2'
# in the folder /work, on CPU_MODEL, which must have AVX2, so that the
# refusal is the inner emulator's x86-64-v2 model's, not the machine's:
# status 132, the death of the program the shell started named (vpaddd,
# AVX2, avx2_instruction, called from main), the kernel 6.1.
# Emulation inside emulation: one case (some 8 s here).
set -u
init=$1 explain=$2 programs=$3 model=$4
source "$(dirname "$0")/boot_machine.sh"
require_tool python3 python3
require_tool dash dash
for emulator in qemu-x86_64 qemu-i386; do
  require_tool "$emulator-static" qemu-user-static
done

root=$work/root
mkdir -p "$root/bin" "$root/usr/bin" "$root/tmp"
chmod 1777 "$root/tmp"
cp "$init" "$root/init"
cp "$explain" "$root/avx_explain"
cp "$programs/one_instruction_64" "$root/one_instruction_64"
cp "$(command -v dash)" "$root/bin/sh"
for emulator in qemu-x86_64 qemu-i386; do
  cp "$(command -v "$emulator-static")" "$root/usr/bin/$emulator"
done
copy_libraries "$root" "$explain" "$(command -v dash)" "$programs/one_instruction_64" ||
  fail "cannot copy the libraries"
# Run from a folder of its own, not /, so that the sandbox binds it back
# writable and remounts the machine's root read-only, as it would anywhere.
mkdir "$root/work"
printf '%s\n' /bin/sh -c "cd /work && exec /avx_explain --as x86-64-v2 --json --output /answer.json \
-- /bin/sh -c '/one_instruction_64 AVX2'" >"$root/command"
# The initramfs (31 MB, the emulators 21 MB of it) is unpacked into memory,
# where the emulated processes and their throwaway /tmp also live: at 128
# MiB the command ended with status 3 and wrote nothing, at 256 it ran; 1
# GiB leaves room.
boot_memory=1024
boot_machine "$root" "$model"

got=$(sed -n 's/^=== command status \([0-9-]*\) ===$/\1/p' "$work/serial")
section "command stderr" "command status [0-9-]*" >"$work/err"
section answer.json "kernel log" >"$work/answer.json"
release=$(section "kernel release" "processor flags")
flags=$(section "processor flags" "command stdout")
failed=0
[ "$got" = 132 ] || { echo "FAIL: avx_explain ended with $got, expected 132: $(cat "$work/err")" >&2; failed=1; }
[[ $release == 6.1.* ]] || { echo "FAIL: the machine booted kernel \"$release\", not Debian 12's 6.1" >&2; failed=1; }
grep -qw avx2 <<<"$flags" ||
  { echo "FAIL: $model gave the machine no AVX2: the refusal would be its own ($flags)" >&2; failed=1; }
python3 - "$work/answer.json" "$work/err" <<'PY' || failed=1
import json, sys
path, errors = sys.argv[1:3]
try:
    answer = json.load(open(path, encoding="utf-8"))
except ValueError as error:
    sys.exit(f"FAIL: no answer ({error}): {open(errors).read()}")
failures = []
target = answer["target"]
if target["level"] != "x86-64-v2" or "AVX2" in target["features"]:
    failures.append(f"the model is not x86-64-v2's: {target}")
deaths = answer["run"]["deaths"]
expected = {"command": ["/one_instruction_64", "AVX2"], "signal": "SIGILL"}
if len(deaths) != 1 or any(deaths[0][key] != value for key, value in expected.items()):
    failures.append(f"deaths {deaths}, expected one of {expected}")
else:
    instruction = deaths[0]["instruction"]
    if (instruction["mnemonic"].split()[0] != "vpaddd" or instruction["extensions"] != ["AVX2"]
            or instruction["function"] != "avx2_instruction"
            or instruction["file"] != "/one_instruction_64"):
        failures.append(f"the death names {instruction}, expected vpaddd (AVX2) in "
                        "avx2_instruction of /one_instruction_64")
    if instruction["backtrace"][:2] != ["avx2_instruction", "main"]:
        failures.append(f"backtrace {instruction['backtrace']}, expected avx2_instruction, main")
if answer["run"]["missing"] != ["AVX2"]:
    failures.append(f"missing {answer['run']['missing']}, expected AVX2")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
exit $failed
