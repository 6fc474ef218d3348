// How --run's program died, where no missing extension explains it: a
// deliberate trap, bytes no extension defines, or a SIGILL a process sent.
#include "cause_rules.h"
#include "cpu/baseline_build.h"

namespace {

// The run ended by SIGILL, the processor's or a process's.
const run_report* ended_by_sigill(const cause_context& at) {
  // Null stands for two cases, no run at all and a run that did not end by SIGILL, so each finder
  // below needs a single test before it reads the run.
  const run_report* run = at.answer.run;
  return run != nullptr && (run->sigill_seen || run->sigill_sent) ? run : nullptr;
}

}  // namespace

bool find_sigill_sent(const cause_context& at, found_cause& found) {
  const run_report* run = ended_by_sigill(at);
  // A sent signal is no fault of an instruction, so this cause reads nothing of run->instruction.
  if (run == nullptr || !run->sigill_sent) {
    return false;
  }
  found.level = 0;
  found.why =
      "The program was sent SIGILL by a process (kill, raise), not stopped by the "
      "processor: no instruction of it was refused.";
  found.next =
      "Find what sends it: the program itself (an abort path that raises SIGILL), "
      "its supervisor or a test harness.";
  return true;
}

bool find_deliberate_trap(const cause_context& at, found_cause& found) {
  const run_report* run = ended_by_sigill(at);
  // The kind is compared as a string, so it must match the spelling of whatever fills it in; a
  // mismatch would only make the cause silent.
  if (run == nullptr || run->instruction.kind != "deliberate-trap") {
    return false;
  }
  const faulting_instruction& instruction = run->instruction;
  found.level = 0;
  found.why = "The instruction is " + instruction.mnemonic +
              ", which raises the illegal-instruction fault on purpose: the program stopped "
              "itself (__builtin_trap, an assertion or abort path, code the compiler knows "
              "cannot be reached), not for a missing extension.";
  // Function and source line are each added only when known. With main and a.c:12 it reads "its
  // function main at a.c:12, with a debugger"; with neither it goes straight on to the debugger.
  found.next = "Look at why the program got there: its function" +
               (instruction.function.empty() ? std::string() : " " + instruction.function) +
               (instruction.line.empty() ? std::string() : " at " + instruction.line) +
               ", with a debugger or the program's own log.";
  return true;
}

bool find_undefined_opcode(const cause_context& at, found_cause& found) {
  const run_report* run = ended_by_sigill(at);
  // Shares no kind with find_deliberate_trap, so at most one of the two can hold for a run.
  if (run == nullptr || run->instruction.kind != "undefined") {
    return false;
  }
  found.level = 0;
  // The raw bytes are quoted because there is no mnemonic to give.
  found.why = "The bytes the program stopped at (" + run->instruction.bytes +
              ") are no instruction of any extension this disassembler knows: the program "
              "ran into data, or memory it had overwritten, or an extension newer than Zydis "
              "4.0's tables.";
  found.next =
      "Look at how it jumped there (a debugger's backtrace), and at whether the file "
      "is whole.";
  return true;
}
