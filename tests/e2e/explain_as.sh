#!/usr/bin/env bash
# avx_explain --as: commands run on an emulated model, each case proving the
# model answered and not this processor (an Ice Lake here: AVX2 and AVX-512).
#   explain_as.sh CASE EXPLAIN PROGRAMS PROJECT
# PROGRAMS is tests/programs' build folder, PROJECT tests/e2e/as_project.
#   deaths     one AVX2 instruction under x86-64-v2 in the program, a forked
#              child, a second thread and a 32-bit static program, and an
#              AVX one through sh -c under nehalem: status 132, the
#              instruction, its feature, function, source line and calls,
#              in the text and the JSON
#   dispatch   a program choosing by CPUID takes its SSE2 path under v2 and
#              its AVX2 path under v3
#   loader     ld.so --help: x86-64-v2 supported and v3 not under v2, v3
#              supported under v3
#   marked     a program marked x86-64-v3: status 127, the loader's refusal
#   ctest      the fixture project's tests, each under --as through CMake's
#              test emulator: ctest's status 8, the AVX2 test named, the
#              other two passing; all pass under v3
#   process    standard input, the environment, the status, writes below
#              the working folder and --writable on the host, elsewhere not;
#              the command's standard error its own; no core file left
#   signals    SIGINT and SIGTERM to avx_explain while a child and a
#              grandchild sleep: the command's status, no process left
#   sigill     a SIGILL handled (no death), sent, and a deliberate trap
#   privilege  a setuid program named as run without it; a program that
#              imports ptrace named among the tracers
#   errors     an unknown target, x86-64-v4 (nothing run), no emulator on
#              PATH: status 2 and the words
set -u
case_name=$1 explain=$2 programs=$3 project=$4
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../shell/require_tool.sh"
require_tool qemu-x86_64 qemu-user
require_tool qemu-i386 qemu-user
require_tool python3 python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Each run in a folder of its own, which must hold nothing it did not write.
run_dir=$work/run
mkdir "$run_dir"
cd "$run_dir" || exit 1
as() { "$explain" --as "$@"; }
# --json's answer in $work/json, apart from what the command writes.
as_json() { local target=$1; shift; "$explain" --as "$target" --json --output "$work/json" "$@"; }
# The source line of a test program's function, read off its source.
line_of() {
  grep -n -m1 -F "$2" "$here/../programs/$1" | cut -d: -f1 | grep . || fail "no $2 in $1"
}
# The JSON's run checked by a Python expression over `run` (and `answer`).
json_holds() {
  local file=$1 expression=$2 what=$3
  python3 - "$file" "$expression" <<'PY' || fail "$what: $expression: $(cat "$file")"
import json, sys
answer = json.load(open(sys.argv[1]))
run = answer["run"]
sys.exit(0 if eval(sys.argv[2]) else 1)
PY
}
# A report's lines as one, without their prefix, spaces squeezed.
flat() { tr -s ' \n' ' ' <"$1" | sed 's/avx_explain: *//g'; }
nothing_left_in_run_dir() {
  local left
  left=$(ls -A "$run_dir")
  [ -z "$left" ] || fail "$1: the working folder holds $left"
}

case $case_name in
  deaths)
    avx2_line=$(line_of one_instruction.cpp 'avx2_instruction()') || exit 1
    avx_line=$(line_of one_instruction.cpp 'avx_instruction()') || exit 1
    # This processor runs both: the emulated model refused them.
    if grep -qw avx2 /proc/cpuinfo; then
      "$programs/one_instruction_64" AVX2 >/dev/null || fail "AVX2 does not run natively here"
    fi
    # name | target | mnemonic | feature | function | line | caller | the command's words, by commas
    while IFS='|' read -r name target mnemonic feature function line caller words; do
      IFS=, read -ra command <<<"$words"
      as "$target" -- "${command[@]}" >"$work/out" 2>"$work/text"
      status=$?
      [ "$status" = 132 ] || fail "$name: status $status: $(cat "$work/text")"
      as_json "$target" -- "${command[@]}" >/dev/null 2>&1
      flat "$work/text" >"$work/flat"
      for word in "instruction $mnemonic" "needs $feature;" \
          "function $function at one_instruction.cpp:$line"; do
        grep -qF "$word" "$work/flat" || fail "$name: the text lacks '$word': $(cat "$work/text")"
      done
      grep -q "called from [^<]*$caller" "$work/flat" ||
        fail "$name: $caller is not among the calls: $(cat "$work/text")"
      json_holds "$work/json" "len(run['deaths']) == 1 and (lambda i: i['mnemonic'] == '$mnemonic' \
        and i['extensions'] == ['$feature'] and i['function'] == '$function' \
        and i['line'] == 'one_instruction.cpp:$line' and any('$caller' in call for call in i['backtrace'][1:]))(run['deaths'][0]['instruction'])" \
        "$name: the JSON's death"
    done <<EOF
main|x86-64-v2|vpaddd ymm1, ymm1, ymm1|AVX2|avx2_instruction|$avx2_line|main|$programs/one_instruction_64,AVX2
fork|v2|vpaddd ymm1, ymm1, ymm1|AVX2|avx2_instruction|$avx2_line|main|$programs/one_instruction_64,AVX2,fork
thread|x86_64_v2|vpaddd ymm1, ymm1, ymm1|AVX2|avx2_instruction|$avx2_line|in_thread|$programs/one_instruction_64,AVX2,thread
static-32|x86-64-v2|vpaddd ymm1, ymm1, ymm1|AVX2|avx2_instruction|$avx2_line|main|$programs/one_instruction_32_static,AVX2
sh|nehalem|vaddps ymm0, ymm0, ymm0|AVX|avx_instruction|$avx_line|main|sh,-c,$programs/one_instruction_64 AVX
EOF
    nothing_left_in_run_dir deaths
    ;;

  dispatch)
    for target in x86-64-v2:sse2 x86-64-v3:avx2; do
      out=$(as "${target%%:*}" -- "$programs/cpu_dispatch_64" 2>"$work/err") ||
        fail "${target%%:*}: status $?: $(cat "$work/err")"
      [ "$out" = "${target#*:} path" ] || fail "${target%%:*}: it printed '$out'"
    done
    ;;

  loader)
    loader=/lib64/ld-linux-x86-64.so.2
    [ -x "$loader" ] || missing_tool "$loader" libc6
    as x86-64-v2 -- "$loader" --help >"$work/v2" 2>"$work/err" || fail "v2: status $?"
    as x86-64-v3 -- "$loader" --help >"$work/v3" 2>"$work/err" || fail "v3: status $?"
    grep -q 'x86-64-v2 (supported' "$work/v2" || fail "v2: $(cat "$work/v2")"
    ! grep -q 'x86-64-v3 (supported' "$work/v2" || fail "v3 supported under v2: $(cat "$work/v2")"
    grep -q 'x86-64-v3 (supported' "$work/v3" || fail "v3: $(cat "$work/v3")"
    ! grep -q 'x86-64-v4 (supported' "$work/v3" || fail "v4 supported under v3: $(cat "$work/v3")"
    ;;

  marked)
    as x86-64-v2 -- "$programs/marked_program_64" >/dev/null 2>"$work/text"
    status=$?
    [ "$status" = 127 ] || fail "status $status: $(cat "$work/text")"
    flat "$work/text" | grep -q \
      'was refused by the dynamic loader: it needs x86-64-v3, above x86-64-v2' ||
      fail "the text: $(cat "$work/text")"
    as_json x86-64-v2 -- "$programs/marked_program_64" >/dev/null 2>&1
    json_holds "$work/json" "run['loader_refused'] and run['isa_needed'] == 'x86-64-v3' \
      and run['status'] == 127 and run['deaths'] == []" "the JSON"
    as x86-64-v3 -- "$programs/marked_program_64" >/dev/null 2>"$work/text" ||
      fail "v3: status $?: $(cat "$work/text")"
    ;;

  ctest)
    require_tool cmake cmake
    require_tool ctest cmake
    cp -r "$project/." "$work/project"
    cd "$work/project" || exit 1
    for target in x86-64-v2 x86-64-v3; do
      rm -rf build
      cmake -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CROSSCOMPILING_EMULATOR=$explain;--as;$target;--" >"$work/configure" 2>&1 ||
        fail "configure: $(cat "$work/configure")"
      cmake --build build >"$work/build" 2>&1 || fail "build: $(cat "$work/build")"
      ctest --test-dir build --output-on-failure >"$work/ctest" 2>&1
      status=$?
      log=build/Testing/Temporary/LastTest.log
      if [ "$target" = x86-64-v2 ]; then
        [ "$status" = 8 ] || fail "$target: ctest's status $status: $(cat "$work/ctest")"
        { grep -q '^1/3 Test #1: plain_sum .* Passed' "$work/ctest" &&
          grep -q '^2/3 Test #2: avx2_sum .*\(ILLEGAL\|Failed\)' "$work/ctest" &&
          grep -q '^3/3 Test #3: arguments .* Passed' "$work/ctest"; } ||
          fail "$target: $(cat "$work/ctest")"
        flat "$log" >"$work/flat"
        { grep -qF 'function avx2_sum at sums.c:' "$work/flat" &&
          grep -qF "needs AVX2; $target lacks AVX2" "$work/flat"; } ||
          fail "$target: the report is not in the test's log: $(cat "$log")"
      else
        [ "$status" = 0 ] || fail "$target: ctest's status $status: $(cat "$work/ctest")"
        grep -q '100% tests passed, 0 tests failed out of 3' "$work/ctest" ||
          fail "$target: $(cat "$work/ctest")"
      fi
    done
    ;;

  process)
    mkdir "$work/writable" "$run_dir/below"
    export AS_TEST_VARIABLE="its own value"
    # shellcheck disable=SC2016 # expanded by the inner shell
    out=$(echo "from standard input" | as x86-64-v2 --writable "$work/writable" -- sh -c '
      read -r line; echo "read: $line"; echo "variable: $AS_TEST_VARIABLE"
      echo here >below/here; echo there >"$1/there"
      { echo tmp >/tmp/as_test_tmp; echo home >"$HOME/as_test_home"; echo var >/var/tmp/as_test_var
      } 2>/dev/null
      echo "to standard error" >&2; exit 7' sh "$work/writable" 2>"$work/err")
    status=$?
    [ "$status" = 7 ] || fail "status $status: $(cat "$work/err")"
    [ "$out" = "read: from standard input
variable: its own value" ] || fail "standard output: $out"
    head -1 "$work/err" | grep -qx 'to standard error' || fail "standard error: $(cat "$work/err")"
    ! grep -q 'qemu' "$work/err" || fail "an emulator's line: $(cat "$work/err")"
    [ "$(cat "$run_dir/below/here")" = here ] || fail "the write below the working folder"
    [ "$(cat "$work/writable/there")" = there ] || fail "the write below --writable"
    for elsewhere in /tmp/as_test_tmp "$HOME/as_test_home" /var/tmp/as_test_var; do
      [ ! -e "$elsewhere" ] || { rm -f "$elsewhere"; fail "$elsewhere reached the host"; }
    done
    rm -r "$run_dir/below"
    # What the machine keeps in /tmp, outside the working folder, is there to
    # run and read, never to write.
    mkdir "$work/kept"
    cp "$programs/one_instruction_64" "$work/kept/"
    echo "kept here" >"$work/kept/note"
    # shellcheck disable=SC2016 # expanded by the inner shell
    out=$(as x86-64-v2 -- sh -c '"$1/one_instruction_64" POPCNT && cat "$1/note" &&
      { echo written >"$1/written"; } 2>/dev/null || echo refused' sh "$work/kept" 2>"$work/err")
    [ "$out" = "ran
kept here
refused" ] || fail "a folder of the machine's /tmp: $out $(cat "$work/err")"
    [ ! -e "$work/kept/written" ] || fail "a write into the machine's /tmp reached it"
    # A signal's status, and a death by SIGILL and by SIGSEGV: no core file.
    as x86-64-v2 -- sh -c 'kill -TERM $$' 2>"$work/err"
    status=$?
    [ "$status" = 143 ] || fail "killed by SIGTERM: status $status"
    # The emulator has its line where it writes no core (a limit of 0).
    for limit in unlimited 0; do
      as x86-64-v2 -- sh -c "ulimit -c $limit; exec $programs/one_instruction_64 AVX2" 2>"$work/err"
      status=$?
      [ "$status" = 132 ] || fail "core limit $limit: status $status"
      ! grep -q 'qemu' "$work/err" || fail "core limit $limit: an emulator's line: $(cat "$work/err")"
    done
    as x86-64-v2 -- sh -c 'kill -SEGV $$' 2>"$work/err"
    status=$?
    [ "$status" = 139 ] || fail "killed by SIGSEGV: status $status"
    ! grep -q 'qemu' "$work/err" || fail "an emulator's line: $(cat "$work/err")"
    nothing_left_in_run_dir process
    ;;

  signals)
    tag="AS_TEST_RUN=$work"
    # The processes of the run: each has the tag in its environment.
    of_the_run() { grep -lsF -- "$tag" /proc/[0-9]*/environ | cut -d/ -f3 | grep -vx "$$"; }
    for signal in INT TERM; do
      # SIGINT as a user's command has it, not ignored as a background job's.
      env "$tag" python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.execv(sys.argv[1], sys.argv[1:])' "$explain" --as x86-64-v2 -- sh -c \
        'sh -c "sleep 300 & sleep 301; wait" & sleep 302 & wait' 2>"$work/err" &
      pid=$!
      # The tracer, the two shells and the three sleeps.
      for _ in $(seq 100); do
        [ "$(of_the_run | wc -l)" -ge 6 ] && break
        sleep 0.1
      done
      [ "$(of_the_run | wc -l)" -ge 6 ] || fail "$signal: the run did not start: $(of_the_run)"
      kill "-$signal" "$pid"
      wait "$pid"
      status=$?
      want=$((128 + $(kill -l "$signal")))
      [ "$status" = "$want" ] || fail "$signal: status $status, not $want: $(cat "$work/err")"
      left=$(of_the_run)
      [ -z "$left" ] || fail "$signal: left running: $(for p in $left; do tr '\0' ' ' <"/proc/$p/cmdline"; echo; done)"
    done
    ;;

  sigill)
    out=$(as x86-64-v2 -- "$programs/one_instruction_64" handled AVX2 2>"$work/text")
    status=$?
    { [ "$status" = 0 ] && [ "$out" = "caught SIGILL" ]; } || fail "handled: status $status, '$out'"
    flat "$work/text" |
      grep -q 'no process was refused an instruction' || fail "handled: $(cat "$work/text")"
    as_json x86-64-v2 -- "$programs/one_instruction_64" handled AVX2 >/dev/null 2>&1
    json_holds "$work/json" "run['deaths'] == [] and run['status'] == 0" "handled"
    # what | the kind | the text's words
    while IFS='|' read -r what kind words; do
      as x86-64-v2 -- "$programs/one_instruction_64" "$what" >/dev/null 2>"$work/text"
      status=$?
      [ "$status" = 132 ] || fail "$what: status $status"
      flat "$work/text" | grep -qF "$words" ||
        fail "$what: the text lacks '$words': $(cat "$work/text")"
      as_json x86-64-v2 -- "$programs/one_instruction_64" "$what" >/dev/null 2>&1
      json_holds "$work/json" "len(run['deaths']) == 1 and run['deaths'][0]['instruction']['kind'] == '$kind'" "$what"
    done <<'EOF'
sent|sent|was killed by a SIGILL a process sent it
trap|deliberate-trap|was killed by SIGILL, a deliberate trap
EOF
    nothing_left_in_run_dir sigill
    ;;

  privilege)
    [ "$(id -u)" = 0 ] || skip_test "a setuid program of another user needs root to make (CI runs as root)"
    # In the working folder: the run's /tmp is a folder of its own.
    setuid_id=$run_dir/setuid_id
    cp /usr/bin/id "$setuid_id"
    { chown nobody "$setuid_id" && chmod u+s "$setuid_id"; } || fail "cannot make a setuid copy of id"
    for command in "$setuid_id" "sh -c $setuid_id"; do
      # shellcheck disable=SC2086
      out=$(as_json x86-64-v2 -- $command 2>"$work/err") || fail "$command: status $?: $(cat "$work/err")"
      [ "$out" = "$(id)" ] || fail "$command: it ran as '$out', not as the user"
      json_holds "$work/json" "[(u['path'], u['privilege']) for u in run['unprivileged']] \
        == [('$setuid_id', 'setuid nobody')]" "$command"
    done
    out=$(as_json x86-64-v2 -- "$programs/tracing_program_64" 2>&1)
    [ "$out" = "ptrace: Function not implemented" ] || fail "ptrace answered '$out'"
    json_holds "$work/json" "run['tracers'] == ['$programs/tracing_program_64']" "the tracer"
    as_json x86-64-v2 -- "$programs/one_instruction_64" exit 0 >/dev/null 2>&1
    json_holds "$work/json" "run['tracers'] == [] and run['unprivileged'] == []" "a plain program"
    ;;

  errors)
    # target | the words
    while IFS='|' read -r target words; do
      as "$target" -- touch ran 2>"$work/err"
      status=$?
      [ "$status" = 2 ] || fail "$target: status $status"
      grep -qF "$words" "$work/err" || fail "$target: '$(cat "$work/err")' lacks '$words'"
    done <<'EOF'
haswel|nearest are haswell
x86-64-v5|neither a level
x86-64-v4|does not implement AVX512F
skylake-avx512|does not implement AVX512F
EOF
    nothing_left_in_run_dir "a refused target"
    mkdir "$work/bin"
    for tool in touch sh; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
    PATH=$work/bin "$explain" --as x86-64-v2 -- touch ran 2>"$work/err"
    status=$?
    [ "$status" = 2 ] || fail "no emulator: status $status"
    grep -qF 'qemu-user' "$work/err" || fail "no emulator: $(cat "$work/err")"
    nothing_left_in_run_dir "no emulator"
    ;;

  *)
    fail "no case $case_name"
    ;;
esac
