#!/usr/bin/env bash
# avx_explain on programs, natively:   explain_program.sh CASE EXPLAIN PROGRAMS
# PROGRAMS is the folder of the test programs (tests/programs), each in 64
# and 32 bits.
#   binary       --binary finds every extension of one_instruction in its
#                own function (an EVEX instruction on YMM needing AVX512VL
#                too, the trap and the undefined bytes in none), the marker
#                as readelf reads it, and what is missing as /proc/cpuinfo
#                says; the marked program's x86-64-v3 against the loader's
#                own verdict; in the text, each function under its extension;
#                "stripped" in the JSON and the text where readelf shows no
#                symbol table (a copy strip made, beside the programs)
#   libc         glibc's libc.so.6: its AVX2 and AVX-512 code, beside its
#                baseline marker
#   bad-files    a file that is not x86 ELF, is cut short, is another
#                machine's, is empty, a folder or missing, a FIFO (named, or
#                a shell's <(...)), a socket or a device (none of which may
#                block), code past 2^64, a bogus count of section headers:
#                status 2 and a message naming the file and the problem
#   crafted      files made to make the reader work (crafted_elf.py): a
#                thousand headers naming one section's code, or overlapping
#                it, past 0xff00 headers too; a hundred naming one symbol
#                table, or one for each symbol; thousands of functions
#                sharing one long name;
#                stripped code of megabytes: the answer of one header, the
#                names bounded, the counts of the code's own instructions
#   changed      (with PRELOAD, truncate_shim.so) the file cut to nothing
#                while libelf reads its headers, and while its code is
#                swept: status 2, "changed while it was read", and with
#                --output no file left behind
#   loader-fifo  --run on a program the loader refuses for its library's
#                marker (an ISA level no processor has), when the library's
#                name is a FIFO in a folder the loader did not need to
#                look in: passed over, not waited on, status 127
#   run          --run on an extension this processor lacks (XOP or
#                AVX512-FP16), in the program, a second thread and a forked
#                child: the instruction (its registers as 64-bit and 32-bit
#                mode each read them), its extension, function, source
#                line, what is missing and the cause, on standard error, and
#                the program's status; a deliberate trap, undefined bytes, a
#                SIGILL sent, a SIGILL the program handles, an exit status,
#                a program that is not there
#   run-json     --run --json and --output: the JSON, on standard error or
#                in the file, the program's own output untouched
#   run-place    the fault's place in its file, in 64 and 32 bits: the
#                offset named is within the function's bytes, as readelf
#                reads its symbol and segment
#   run-marker   a program that ends with 127 itself, the loader's status,
#                while its marker is this machine's own level, is not said
#                to be refused by the loader (boot.run.* has the refusals)
#   run-stop     a program that stops itself is stopped (a shell's job
#                control sees it) and goes on when continued; one killed by
#                SIGTERM ends avx_explain with 143
#   run-terminal in an interactive shell's terminal, a program that stops
#                itself stops avx_explain too: the shell says Stopped and
#                takes the terminal back, and fg goes on with both
#   run-ending   avx_explain killed with SIGKILL takes the program with it;
#                a child the program leaves running when it ends runs on,
#                untraced
#   run-privilege  a setuid program and a file-capability program, traced by
#                a user who cannot trace them privileged, are named as
#                running without their privilege (once, with the count);
#                traced by root, which keeps it, nothing is said
set -u
case_name=$1 explain=$2 programs=$3 preload=${4:-}
here=$(dirname "$0")
source "$here/../shell/require_tool.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
require_tool python3 python3
# The extension of the two rare ones this processor lacks, as /proc/cpuinfo
# names it, for a run that must die.
missing_extension() {
  local flags
  flags=" $(grep -m1 '^flags' /proc/cpuinfo | cut -d: -f2) "
  if [[ "$flags" != *" xop "* ]]; then
    echo XOP
  elif [[ "$flags" != *" avx512_fp16 "* ]]; then
    echo AVX512FP16
  fi
}

case $case_name in
  binary)
    require_tool readelf binutils
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    "$loader" --help >"$work/loader"
    for bits in 64 32; do
      program=$programs/one_instruction_$bits
      "$explain" --binary "$program" --json >"$work/$bits.json" 2>"$work/err" ||
        fail "--binary $program: status $?: $(cat "$work/err")"
      "$explain" --binary "$program" >"$work/$bits.txt" 2>"$work/err" ||
        fail "--binary $program (text): status $?: $(cat "$work/err")"
      readelf -n "$program" >"$work/$bits.notes"
      "$explain" --binary "$programs/marked_program_$bits" --json >"$work/marked$bits.json" ||
        fail "--binary marked_program_$bits: status $?"
    done
    python3 - "$work" /proc/cpuinfo <<'PY' || exit 1
import json, re, sys
work = sys.argv[1]
flags = set(re.search(r"^flags\s*:(.*)$", open(sys.argv[2]).read(), re.M).group(1).split())
# Each function, the features its one instruction needs, and their
# /proc/cpuinfo flags.
own = {
    "avx_instruction": ["AVX"], "avx2_instruction": ["AVX2"], "fma_instruction": ["FMA"],
    "f16c_instruction": ["F16C"], "bmi2_instruction": ["BMI2"],
    "avx512f_instruction": ["AVX512F"], "avx512vl_instruction": ["AVX512F", "AVX512VL"],
    "popcnt_instruction": ["POPCNT"], "movbe_instruction": ["MOVBE"],
    "xop_instruction": ["XOP"], "avx512fp16_instruction": ["AVX512FP16"],
}
flag_of = {"AVX": "avx", "AVX2": "avx2", "FMA": "fma", "F16C": "f16c", "BMI2": "bmi2",
           "AVX512F": "avx512f", "AVX512VL": "avx512vl", "POPCNT": "popcnt",
           "MOVBE": "movbe", "XOP": "xop", "AVX512FP16": "avx512_fp16"}
loader = open(f"{work}/loader").read()
failures = []
for bits in ("64", "32"):
    binary = json.load(open(f"{work}/{bits}.json"))["binary"]
    text = open(f"{work}/{bits}.txt").read()
    notes = open(f"{work}/{bits}.notes").read()
    where = f"{bits}-bit"
    if binary["class"] != f"ELF{bits}":
        failures.append(f"{where}: class {binary['class']}")
    marker = re.search(r"x86 ISA needed: ([^\n]*)", notes)
    want_marker = None
    if marker:
        levels = [name.strip() for name in marker.group(1).split(",")]
        want_marker = "x86-64-v1" if levels[-1] == "x86-64-baseline" else levels[-1]
    if binary["isa_needed"] != want_marker:
        failures.append(f"{where}: isa_needed {binary['isa_needed']}, readelf says {want_marker}")
    extensions = binary["extensions"]
    for function, features in own.items():
        for feature in features:
            if function not in extensions.get(feature, {}).get("functions", []):
                failures.append(f"{where}: {function} not among {feature}'s functions")
    vl = extensions.get("AVX512VL", {}).get("functions", [])
    if vl != ["avx512vl_instruction"]:
        failures.append(f"{where}: AVX512VL in {vl}, expected avx512vl_instruction alone")
    for name, use in extensions.items():
        for function in ("deliberate_trap", "undefined_opcode"):
            if function in use["functions"]:
                failures.append(f"{where}: {function} counted for {name}")
    if binary["undecodable_bytes"] < 1:
        failures.append(f"{where}: the undefined opcode's bytes were not counted")
    want_missing = sorted(feature for feature in flag_of
                          if feature in extensions and flag_of[feature] not in flags)
    got_missing = sorted(binary["missing_here"])
    if got_missing != want_missing:
        failures.append(f"{where}: missing_here {got_missing}, /proc/cpuinfo says {want_missing}")
    # The text: the feature's row, then its functions.
    for function, features in own.items():
        if not re.search(rf"^  {re.escape(features[-1])} .*\n    in [^\n]*\b{function}\b", text, re.M):
            failures.append(f"{where}: the text does not show {function} under {features[-1]}")
    marked = json.load(open(f"{work}/marked{bits}.json"))
    want_v3 = "x86-64-v3 (supported" in loader
    if marked["binary"]["isa_needed"] != "x86-64-v3":
        failures.append(f"{where}: the marked program's isa_needed {marked['binary']['isa_needed']}")
    if marked["levels"]["x86-64-v3"]["supported"] != want_v3:
        failures.append(f"{where}: x86-64-v3 supported {marked['levels']['x86-64-v3']['supported']}, "
                        f"the loader says {want_v3}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    require_tool strip binutils
    strip -o "$work/stripped_64" "$programs/one_instruction_64" || fail "strip failed"
    for program in "$programs/one_instruction_64" "$programs/one_instruction_32" "$work/stripped_64"; do
      want=true
      if readelf -S -W "$program" | grep -q ' SYMTAB '; then want=false; fi
      "$explain" --binary "$program" --json >"$work/stripped.json" 2>"$work/err" ||
        fail "--binary $program: status $?: $(cat "$work/err")"
      got=$(python3 -c 'import json, sys; print(str(json.load(open(sys.argv[1]))["binary"]["stripped"]).lower())' \
        "$work/stripped.json") || fail "--binary $program: no JSON"
      [ "$got" = "$want" ] || fail "--binary $program: stripped $got, readelf says $want"
      "$explain" --binary "$program" >"$work/stripped.txt" 2>"$work/err" ||
        fail "--binary $program (text): status $?: $(cat "$work/err")"
      if grep -q '^File .* (stripped)$' "$work/stripped.txt"; then got=true; else got=false; fi
      [ "$got" = "$want" ] || fail "--binary $program: the text says stripped $got, readelf says $want"
    done
    ;;

  libc)
    require_tool readelf binutils
    libc=/lib/x86_64-linux-gnu/libc.so.6
    [ -r "$libc" ] || missing_tool "$libc" libc6
    readelf -n "$libc" | grep -q 'x86 ISA needed: x86-64-baseline$' ||
      fail "readelf shows no baseline marker on $libc: $(readelf -n "$libc" | grep ISA)"
    "$explain" --binary "$libc" --json >"$work/libc.json" || fail "--binary $libc: status $?"
    python3 - "$work/libc.json" <<'PY' || exit 1
import json, sys
binary = json.load(open(sys.argv[1]))["binary"]
failures = []
if binary["isa_needed"] != "x86-64-v1":
    failures.append(f"isa_needed {binary['isa_needed']}, expected x86-64-v1 (its baseline marker)")
for feature in ("AVX2", "AVX512F", "AVX512BW", "AVX512VL"):
    if binary["extensions"].get(feature, {}).get("instructions", 0) < 100:
        failures.append(f"{feature}: {binary['extensions'].get(feature)}, expected its memcpy and strlen variants")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    "$explain" --binary "$libc" >"$work/libc.txt" || fail "--binary $libc (text): status $?"
    grep -q 'run-time dispatch' "$work/libc.txt" ||
      fail "the text does not say that dispatched code is not required: $(cat "$work/libc.txt")"
    ;;

  bad-files)
    program=$programs/one_instruction_64
    printf 'hello\n' >"$work/text"
    head -c 3000 "$program" >"$work/cut-short"
    head -c 64 "$program" >"$work/header-only"
    cp "$program" "$work/arm"
    printf '\x28\x00' | dd of="$work/arm" bs=1 seek=18 conv=notrunc status=none  # e_machine: ARM
    : >"$work/empty"
    mkdir "$work/folder"
    mkfifo "$work/fifo"
    python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/socket" ||
      fail "cannot make a socket"
    for kind in wrapping bogus-count; do
      python3 "$here/crafted_elf.py" $kind "$work/$kind" || fail "crafted_elf.py $kind failed"
    done
    # Nothing here may block: a reader of the FIFO would wait for a writer.
    bad_file() {  # bad_file PATH WORDS
      timeout 20 "$explain" --binary "$1" >"$work/out" 2>"$work/err"
      local status=$?
      [ $status -eq 2 ] || fail "$1: status $status, expected 2: $(cat "$work/err")"
      [ ! -s "$work/out" ] || fail "$1: printed $(cat "$work/out")"
      grep -qF -- "--binary '$1': $2" "$work/err" ||
        fail "$1: the message lacks \"$2\": $(cat "$work/err")"
    }
    # file | words the message must hold
    while IFS='|' read -r file words; do
      bad_file "$work/$file" "$words"
    done <<'TABLE'
text|not an ELF file
cut-short|truncated
header-only|truncated
arm|an ELF file for ARM, not for x86
empty|empty
folder|a directory
missing|No such file or directory
fifo|a FIFO or pipe, not a regular file (a shell's <(...) is one): give a regular file
socket|a socket, not a regular file: give a regular file
wrapping|damaged: the code of section 1 runs past the end of the address space
bogus-count|damaged: section 0 gives 4294967295 section headers (e_shnum being 0), more than the file holds
TABLE
    bad_file /dev/null "a character device, not a regular file: give a regular file"
    # What a shell hands on for <(...) is a pipe, however it names it.
    bad_file <(cat "$program") "a FIFO or pipe, not a regular file"
    ;;

  crafted)
    craft() {  # craft KIND NAME ARGUMENT...
      python3 "$here/crafted_elf.py" "$1" "$work/$2" "${@:3}" || fail "crafted_elf.py $*"
    }
    answer() {  # answer NAME: --binary's JSON of it, in NAME.json
      "$explain" --binary "$work/$1" --json >"$work/$1.json" 2>"$work/err" ||
        fail "--binary $1: status $?: $(cat "$work/err")"
    }
    craft plain plain --code-bytes 1000000 --functions 64
    craft duplicated duplicated --code-bytes 1000000 --functions 64 --copies 1000
    craft overlapping overlapping --code-bytes 1000000 --functions 64 --copies 1000
    craft duplicated extended --code-bytes 1000000 --functions 64 --copies 70000
    craft plain symbols --code-bytes 100000 --functions 20000
    craft shared-symtab shared-symtab --code-bytes 100000 --functions 20000 --copies 100
    craft split-symtab split-symtab --code-bytes 100000 --functions 20000
    craft shared-name shared-name --code-bytes 102000 --functions 2000 --name-bytes 100000
    craft stripped stripped --code-bytes 3000000
    for name in plain duplicated overlapping extended symbols shared-symtab split-symtab shared-name \
      stripped; do
      answer $name
    done
    python3 - "$work" <<'PY' || exit 1
import json, sys
work = sys.argv[1]
def binary(name):
    return json.load(open(f"{work}/{name}.json"))["binary"]
def facts(found):
    return {key: value for key, value in found.items() if key != "path"}
failures = []
# crafted_elf.py's block: 17 bytes, five instructions, one each of AVX2,
# POPCNT and FMA; 1,000,000 bytes hold 58,823 of them.
plain = binary("plain")
if plain["code_bytes"] != 58823 * 17 or plain["instructions"] != 58823 * 5:
    failures.append(f"plain: {plain['code_bytes']} bytes, {plain['instructions']} instructions")
for feature in ("AVX2", "POPCNT", "FMA"):
    if plain["extensions"].get(feature, {}).get("instructions") != 58823:
        failures.append(f"plain: {feature} {plain['extensions'].get(feature)}")
for name in ("duplicated", "overlapping", "extended"):
    if facts(binary(name)) != facts(plain):
        failures.append(f"{name}: not the answer of its one .text: {binary(name)['code_bytes']} "
                        f"bytes, {binary(name)['instructions']} instructions")
for name, what in (("shared-symtab", "a hundred headers naming one symbol table"),
                   ("split-symtab", "a header for each symbol")):
    if facts(binary(name)) != facts(binary("symbols")):
        failures.append(f"{what}: not the answer of one header naming the table")
shared = binary("shared-name")["extensions"]["AVX2"]
# 4 MiB of names kept for one extension: 41 of these 100,000-byte names.
if shared["function_count"] != 2000 or len(shared["functions"]) != 41 or \
        any(name != "f" * 100000 for name in shared["functions"]):
    failures.append(f"shared-name: {shared['function_count']} functions, "
                    f"{len(shared['functions'])} names kept")
stripped = binary("stripped")
blocks = 3000000 // 17
if not stripped["stripped"] or stripped["instructions"] != blocks * 5 or \
        stripped["undecodable_bytes"] != 0 or \
        stripped["extensions"]["AVX2"]["instructions"] != blocks or \
        stripped["extensions"]["AVX2"]["functions"] != ["unknown"]:
    failures.append(f"stripped: {stripped['instructions']} instructions, "
                    f"{stripped['extensions'].get('AVX2')}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    # A C++ name that refers back to its own parts, doubling its length
    # every 11 bytes: 24 levels of it would come to some 400 MB.
    doubling=_Z1f1a1bIS_S_E
    digits=0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ
    for level in $(seq 0 23); do
      last=S${digits:level+1:1}_
      doubling+=S0_I$last${last}E
    done
    craft shared-name doubling --code-bytes 1000 --functions 4 --name "$doubling"
    "$explain" --binary "$work/doubling" >"$work/doubling.txt" 2>"$work/err" ||
      fail "--binary on a name that doubles: status $?: $(cat "$work/err")"
    grep -qF "    in _Z1f1a1bIS_S_ES0_IS1_S1_ES0_IS2_... (278 bytes)," "$work/doubling.txt" ||
      fail "a name that doubles is not shown as it is: $(grep -A1 AVX2 "$work/doubling.txt")"
    ;;

  changed)
    [ -n "$preload" ] || fail "the changed case needs the truncation shim"
    python3 "$here/crafted_elf.py" plain "$work/original" --code-bytes 4000000 ||
      fail "crafted_elf.py failed"
    for moment in headers code; do
      cp "$work/original" "$work/file"
      mkdir "$work/out-$moment"
      for output in "" "$work/out-$moment/answer"; do
        cp "$work/original" "$work/file"
        AVX_REPORT_TEST_TRUNCATE=$work/file AVX_REPORT_TEST_TRUNCATE_AT=$moment LD_PRELOAD=$preload \
          "$explain" --binary "$work/file" ${output:+--output "$output"} >"$work/out" 2>"$work/err"
        status=$?
        what="cut at the $moment${output:+, with --output}"
        [ $status -eq 2 ] || fail "$what: status $status, expected 2: $(cat "$work/err")"
        [ ! -s "$work/file" ] || fail "$what: the shim did not cut the file"
        grep -qF -- "--binary '$work/file': changed while it was read" "$work/err" ||
          fail "$what: $(cat "$work/err")"
        [ ! -s "$work/out" ] || fail "$what: printed $(cat "$work/out")"
      done
      [ -z "$(ls -A "$work/out-$moment")" ] ||
        fail "cut at the $moment: --output left $(ls -A "$work/out-$moment")"
    done
    ;;

  loader-fifo)
    # runpath_program_64 needs libq.so.6, which the loader looks for in
    # LD_LIBRARY_PATH before the program's DT_RUNPATH (runpath/ beside it),
    # and refuses there: marked for an ISA level beyond x86-64-v4 (bit 4),
    # which no processor has. In runpath/ a FIFO has its name.
    cp "$programs/runpath_program_64" "$work/program"
    mkdir "$work/runpath" "$work/library"
    mkfifo "$work/runpath/libq.so.6"
    python3 - "$programs/libq.so.6" "$work/library/libq.so.6" <<'PY' || fail "cannot mark the library"
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
marker = image.index(struct.pack("<II", 0xc0008002, 4))  # GNU_PROPERTY_X86_ISA_1_NEEDED
image[marker + 8:marker + 12] = struct.pack("<I", 0x10)
open(sys.argv[2], "wb").write(image)
PY
    LD_LIBRARY_PATH=$work/library timeout 20 "$explain" --run -- "$work/program" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 127 ] || fail "status $status, expected 127 (124: it waited on the FIFO): $(cat "$work/err")"
    grep -q "CPU ISA level is lower than required" "$work/err" ||
      fail "the loader did not refuse it: $(cat "$work/err")"
    ;;

  run)
    extension=$(missing_extension)
    [ -n "$extension" ] || skip_test "this processor has both XOP and AVX512-FP16: no run of it dies"
    # The instruction as one_instruction.cpp writes it in each, in Intel
    # syntax (a pattern): registers only 64-bit mode has, and esp in 32 bits.
    declare -A instruction_of=([64]='vprotb xmm9, xmm10, xmm11' [32]='vprotb xmm5, \[esp\], xmm5')
    function=xop_instruction
    if [ "$extension" = AVX512FP16 ]; then
      instruction_of=([64]='vaddph zmm20, zmm21, zmm22' [32]='vaddph zmm6, zmm6, \[esp\]')
      function=avx512fp16_instruction
    fi
    # program arguments | status | stdout | the lines of standard error, ';'
    # between them ('' for none)
    while IFS='|' read -r bits arguments status stdout lines; do
      program=$programs/one_instruction_$bits
      lines=${lines//EXTENSION/$extension}
      lines=${lines//INSTRUCTION/${instruction_of[$bits]}}
      lines=${lines//FUNCTION/$function}
      lines=${lines//PROGRAM/$program}
      # shellcheck disable=SC2086 # the arguments are words
      "$explain" --run -- "$program" ${arguments//EXTENSION/$extension} >"$work/out" 2>"$work/err"
      got=$?
      what="--run -- one_instruction_$bits $arguments"
      [ $got -eq "$status" ] || fail "$what: status $got, expected $status: $(cat "$work/err")"
      [ "$(cat "$work/out")" = "$stdout" ] || fail "$what: the program printed $(cat "$work/out")"
      if [ -z "$lines" ]; then
        [ ! -s "$work/err" ] || fail "$what: a diagnosis for a program that ended well: $(cat "$work/err")"
      fi
      IFS=';' read -r -a wanted <<<"$lines"
      for line in "${wanted[@]}"; do
        grep -qE -- "$line" "$work/err" || fail "$what: no line matching \"$line\" in: $(cat "$work/err")"
      done
    done <<'TABLE'
64|EXTENSION|132||killed by SIGILL, an instruction the processor refused$;instruction  INSTRUCTION \(;needs        EXTENSION; missing here: EXTENSION;in           PROGRAM \+ 0x[0-9a-f]+, function FUNCTION at one_instruction.cpp:[0-9]+;^avx_explain: \[(vm-model|processor)-lacks-extension\];ended with status 132 \(128 \+ SIGILL\)
32|EXTENSION|132||killed by SIGILL, an instruction the processor refused$;instruction  INSTRUCTION \(;missing here: EXTENSION;function FUNCTION at one_instruction.cpp:[0-9]+;^avx_explain: \[(vm-model|processor)-lacks-extension\]
64|EXTENSION thread|132||refused in its thread [0-9]+$;instruction  INSTRUCTION \(;function FUNCTION
32|EXTENSION fork|132||a process PROGRAM started \([0-9]+\) was killed by SIGILL;instruction  INSTRUCTION \(;function FUNCTION;ended with status 132$
64|trap|132||instruction  ud2 \(0f 0b\);a deliberate trap;function deliberate_trap;^avx_explain: \[deliberate-trap\]
32|undefined|132||not an instruction \(0f 0a;^avx_explain: \[undefined-opcode\];function undefined_opcode
64|sent|132||killed by a SIGILL a process sent it;^avx_explain: \[sigill-sent\]
64|handled EXTENSION|0|caught SIGILL|
32|exit 7|7||
64|AVX2 thread|0|ran|
TABLE
    # A long path is named whole, in every line.
    long=$work/a-folder-whose-name-makes-the-path-longer-than-any-line-should-cut
    { mkdir "$long" && cp "$programs/one_instruction_64" "$long/"; } || fail "cannot copy the program"
    "$explain" --run -- "$long/one_instruction_64" "$extension" fork >"$work/out" 2>"$work/err"
    for line in "a process $long/one_instruction_64 started" "$long/one_instruction_64 ended with status 132"; do
      grep -qF -- "$line" "$work/err" || fail "a long path: no \"$line\" in: $(cat "$work/err")"
    done
    "$explain" --run -- "$work/no-such-program" >"$work/out" 2>"$work/err"
    got=$?
    [ $got -eq 127 ] || fail "a missing program: status $got, expected 127 as a shell gives"
    grep -q "no-such-program.*No such file or directory" "$work/err" ||
      fail "a missing program: $(cat "$work/err")"
    ;;

  run-place)
    require_tool readelf binutils
    for bits in 64 32; do
      program=$programs/one_instruction_$bits
      "$explain" --run -- "$program" trap >"$work/out" 2>"$work/err"
      readelf -sW "$program" >"$work/symbols" || fail "readelf -s $program"
      readelf -lW "$program" >"$work/segments" || fail "readelf -l $program"
      python3 - "$program" "$work/err" "$work/symbols" "$work/segments" <<'PY' || exit 1
import os, re, sys
program, err, symbols, segments = sys.argv[1:]
said = re.search(r"^avx_explain:   in +(\S+) \+ 0x([0-9a-f]+), function deliberate_trap",
                 open(err).read(), re.M)
if not said or os.path.realpath(said.group(1)) != os.path.realpath(program):
    sys.exit(f"FAIL: {program} trap: no place named in the file: {open(err).read()}")
offset = int(said.group(2), 16)
functions = [(int(f[1], 16), int(f[2], 0)) for f in map(str.split, open(symbols))
             if len(f) >= 8 and f[7] == "deliberate_trap" and f[3] == "FUNC"]
if len(functions) != 1:
    sys.exit(f"FAIL: {program}: readelf shows {len(functions)} functions deliberate_trap")
value, size = functions[0]
# The loaded segment that holds the function: its bytes' place in the file.
for fields in map(str.split, open(segments)):
    if fields[:1] == ["LOAD"]:
        file_offset, address, size_in_file = int(fields[1], 16), int(fields[2], 16), int(fields[4], 16)
        if address <= value < address + size_in_file:
            start = value - address + file_offset
            if not start <= offset < start + size:
                sys.exit(f"FAIL: {program} trap: offset {offset:#x}, the function is at "
                         f"{start:#x} to {start + size:#x} in the file")
            sys.exit(0)
sys.exit(f"FAIL: {program}: no loaded segment holds deliberate_trap at {value:#x}")
PY
    done
    ;;

  run-marker)
    # one_instruction with its baseline marker made this machine's level
    # (what the loader checks it against, glibc.cpu.hwcaps aside).
    level=$(env -u GLIBC_TUNABLES "$explain" --format env | sed -n 's/^X86_64_LEVEL=//p')
    [ "${level:-0}" -ge 1 ] || fail "this machine has no x86-64 level: '$level'"
    python3 - "$programs/one_instruction_64" "$work/program-$level" "$level" <<'PY' ||
import struct, sys
image = bytearray(open(sys.argv[1], "rb").read())
marker = image.index(struct.pack("<II", 0xc0008002, 4))  # GNU_PROPERTY_X86_ISA_1_NEEDED
image[marker + 8:marker + 12] = struct.pack("<I", 1 << (int(sys.argv[3]) - 1))
open(sys.argv[2], "wb").write(image)
PY
      fail "cannot mark the program for x86-64-v$level"
    chmod +x "$work/program-$level"
    env -u GLIBC_TUNABLES "$explain" --run -- "$work/program-$level" exit 127 >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 127 ] || fail "marked x86-64-v$level here: status $status, expected 127: $(cat "$work/err")"
    [ ! -s "$work/err" ] || fail "marked x86-64-v$level, which this machine meets: $(cat "$work/err")"
    ;;

  run-json)
    extension=$(missing_extension)
    [ -n "$extension" ] || skip_test "this processor has both XOP and AVX512-FP16: no run of it dies"
    program=$programs/one_instruction_64
    "$explain" --json --run -- "$program" "$extension" >"$work/out" 2>"$work/err"
    got=$?
    [ $got -eq 132 ] || fail "--json --run: status $got, expected 132: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "--json --run wrote to the program's standard output: $(cat "$work/out")"
    "$explain" --json --output "$work/answer.json" --run -- "$program" handled "$extension" \
      >"$work/handled.out" 2>"$work/handled.err" || fail "--output with a handled SIGILL: status $?, expected 0"
    [ "$(cat "$work/handled.out")" = "caught SIGILL" ] || fail "the program's output: $(cat "$work/handled.out")"
    [ ! -s "$work/handled.err" ] || fail "--output, yet on standard error: $(cat "$work/handled.err")"
    python3 - "$work/err" "$work/answer.json" "$program" "$extension" <<'PY' || exit 1
import json, sys
died, handled = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
program, extension = sys.argv[3], sys.argv[4]
failures = []
run = died["run"]
expected = {"command": [program, extension], "status": 132, "signal": "SIGILL",
            "isa_needed": None, "missing": [extension]}
for key, value in expected.items():
    if run.get(key) != value:
        failures.append(f"run.{key}: {run.get(key)!r}, expected {value!r}")
instruction = run["instruction"]
function = "xop_instruction" if extension == "XOP" else "avx512fp16_instruction"
for key, value in {"extensions": [extension], "file": program, "function": function}.items():
    if instruction.get(key) != value:
        failures.append(f"run.instruction.{key}: {instruction.get(key)!r}, expected {value!r}")
# As one_instruction.cpp writes it for 64 bits, in registers only that mode has.
if instruction["mnemonic"] != ("vprotb xmm9, xmm10, xmm11" if extension == "XOP" else "vaddph zmm20, zmm21, zmm22"):
    failures.append(f"run.instruction.mnemonic: {instruction['mnemonic']}")
if not (instruction["line"] or "").startswith("one_instruction.cpp:"):
    failures.append(f"run.instruction.line: {instruction['line']}")
if not set(died["causes"]) & {"vm-model-lacks-extension", "processor-lacks-extension"}:
    failures.append(f"causes {died['causes']}")
if handled["run"]["status"] != 0 or handled["run"]["signal"] is not None:
    failures.append(f"the handled run: {handled['run']}")
for failure in failures:
    print("FAIL:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY
    ;;

  run-stop)
    program=$programs/one_instruction_64
    # A state of 'T' or 't': stopped, as ps and a shell's jobs show it.
    wait_until_stopped() {  # wait_until_stopped PID
      local _
      for _ in $(seq 100); do
        [[ "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" == [Tt] ]] && return 0
        sleep 0.1
      done
      return 1
    }
    child_of() {  # child_of PID: the program avx_explain started
      local _
      for _ in $(seq 100); do
        pgrep -P "$1" && return 0
        sleep 0.1
      done
      return 1
    }
    "$explain" --run -- "$program" stop >"$work/out" 2>"$work/err" &
    runner=$!
    traced=$(child_of $runner) || fail "the program never started"
    wait_until_stopped "$traced" || fail "the program did not stop: $(cat "/proc/$traced/stat")"
    kill -CONT "$traced"
    wait $runner
    got=$?
    [ $got -eq 0 ] || fail "continued, yet status $got: $(cat "$work/err")"
    [ "$(cat "$work/out")" = continued ] || fail "continued, yet it printed $(cat "$work/out")"
    "$explain" --run -- "$program" stop >"$work/out" 2>"$work/err" &
    runner=$!
    traced=$(child_of $runner) || fail "the program never started"
    wait_until_stopped "$traced" || fail "the program did not stop"
    kill -TERM "$traced"
    kill -CONT "$traced"
    wait $runner
    got=$?
    [ $got -eq 143 ] || fail "killed by SIGTERM, yet status $got, expected 143: $(cat "$work/err")"
    ;;

  run-terminal)
    # An interactive bash in a terminal of its own, as a user types.
    python3 - "$explain" <<'PY' || fail "job control in a terminal"
import os, pty, select, sys, time
explain = sys.argv[1]
pid, terminal = pty.fork()
if pid == 0:
    os.execvp("bash", ["bash", "--norc", "--noprofile", "-i"])
def until(marker):
    seen, end = b"", time.time() + 60
    while marker not in seen and time.time() < end:
        if select.select([terminal], [], [], 0.5)[0]:
            try:
                seen += os.read(terminal, 4096)
            except OSError:
                break
    if marker not in seen:
        sys.exit(f"FAIL: no {marker!r} in {seen!r}")
    return seen.decode(errors="replace")
# The markers are split in the commands so that their echo does not match.
os.write(terminal, f"{explain} --run -- sh -c 'kill -TSTP $$; echo goes on'; echo \"ST\"\"OP=$?\"\n".encode())
seen = until(b"STOP=")
if "Stopped" not in seen or "STOP=148" not in seen:
    sys.exit(f"FAIL: the shell did not get the terminal back with the job stopped: {seen!r}")
os.write(terminal, b"fg; echo \"EN\"\"D=$?\"\n")
seen = until(b"END=")
if "goes on" not in seen or "END=0" not in seen:
    sys.exit(f"FAIL: fg did not go on with the program: {seen!r}")
os.write(terminal, b"exit\n")
PY
    ;;

  run-ending)
    # shellcheck disable=SC2016 # expanded by the traced shell
    "$explain" --run -- sh -c 'echo $$ >"$1"; exec sleep 60' _ "$work/pid" &
    runner=$!
    for _ in $(seq 100); do [ -s "$work/pid" ] && break; sleep 0.1; done
    program=$(cat "$work/pid")
    kill -KILL $runner
    wait $runner 2>/dev/null
    for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
    ! kill -0 "$program" 2>/dev/null || { kill "$program"; fail "the program runs on after avx_explain was killed"; }
    # shellcheck disable=SC2016 # expanded by the traced shell
    "$explain" --run -- sh -c '(sleep 1; echo $$ >"$1"; grep TracerPid /proc/self/status >"$1.tracer") &' _ "$work/left" ||
      fail "a program that leaves a child: status $?"
    for _ in $(seq 100); do [ -s "$work/left.tracer" ] && break; sleep 0.1; done
    [ -s "$work/left.tracer" ] || fail "the child the program left was ended with the run"
    grep -qE '^TracerPid:[[:space:]]+0$' "$work/left.tracer" || fail "the child left is still traced: $(cat "$work/left.tracer")"
    ;;

  run-privilege)
    if [ -z "${AVX_REPORT_OWN_TMPFS:-}" ]; then
      [ "$(id -u)" -eq 0 ] || skip_test "a setuid program of the test's own needs root"
      require_tool setpriv util-linux
      require_tool unshare util-linux
      source "$here/../shell/mount_namespace.sh"
      # shellcheck disable=SC2119 # no unshare arguments of its own
      propagation=$(private_propagation) || fail "cannot mount a folder that only this test sees"
      # Again, on a tmpfs of the test's own, which no nosuid option reaches.
      mkdir "$work/own"
      chmod 755 "$work"
      # shellcheck disable=SC2016 # expanded by the inner shell
      unshare --mount --propagation "$propagation" bash -c \
        'mount -t tmpfs -o mode=755 tmpfs "$1" && AVX_REPORT_OWN_TMPFS=$1 exec bash "$2" run-privilege "$3" "$4"' \
        _ "$work/own" "$0" "$explain" "$programs"
      exit $?
    fi
    own=$AVX_REPORT_OWN_TMPFS
    { cp "$explain" "$own/avx_explain" && cp /usr/bin/id "$own/id" && cp /bin/cat "$own/cat"; } ||
      fail "cannot copy the programs"
    chmod 4755 "$own/id"
    # CAP_NET_RAW (bit 13) permitted and effective, as setcap cap_net_raw+ep
    # writes it.
    /usr/bin/python3 -c 'import os, struct, sys
os.setxattr(sys.argv[1], "security.capability", struct.pack("<5I", 0x02000001, 1 << 13, 0, 0, 0))' \
      "$own/cat" || fail "cannot give cat a file capability"
    as_nobody() { setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; }
    # shellcheck disable=SC2016 # expanded by the traced shell
    as_nobody "$own/avx_explain" --run -- sh -c '"$1/id" -u; "$1/id" -u; "$1/cat" /proc/self/status' _ "$own" \
      >"$work/out" 2>"$work/err" || fail "--run as another user: status $?: $(cat "$work/err")"
    [ "$(head -n 2 "$work/out" | tr '\n' ' ')" = "65534 65534 " ] ||
      fail "the setuid program kept its privilege: $(cat "$work/out")"
    # Each note as one line, its continuations joined.
    sed -e ':a' -e 'N' -e '$!ba' -e 's/\navx_explain:   / /g' "$work/err" >"$work/notes"
    grep -qx "avx_explain: note: $own/id is setuid root, but traced it ran without that privilege (with uid 65534) (executed 2 times): .*" "$work/notes" ||
      fail "the setuid program is not named once with its count: $(cat "$work/err")"
    [ "$(grep -c "$own/id is setuid" "$work/notes")" -eq 1 ] || fail "named more than once: $(cat "$work/err")"
    grep -qx "avx_explain: note: $own/cat has file capabilities, but traced it ran without that privilege (with no capabilities): .*" "$work/notes" ||
      fail "the file-capability program is not named: $(cat "$work/err")"
    as_nobody "$own/avx_explain" --json --run -- "$own/id" -u 2>"$work/json" >/dev/null
    /usr/bin/python3 -c 'import json, sys
got = json.load(open(sys.argv[1]))["run"]["unprivileged"]
want = [{"path": sys.argv[2], "privilege": "setuid root", "ran_as": "uid 65534", "times": 1}]
sys.exit(0 if got == want else f"{got} != {want}")' "$work/json" "$own/id" ||
      fail "the JSON: $(cat "$work/json")"
    "$own/avx_explain" --run -- "$own/id" -u >"$work/out" 2>"$work/err" || fail "--run as root: status $?"
    { [ "$(cat "$work/out")" = 0 ] && [ ! -s "$work/err" ]; } ||
      fail "traced by root, which keeps the privilege, yet: $(cat "$work/out" "$work/err")"
    ;;

  *)
    fail "unknown case $case_name"
    ;;
esac
exit 0
