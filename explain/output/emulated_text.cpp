// One block per death, in the order they happened; a last line says how
// the command ended, so that a CI log shows the run was emulated.
#include <cstdio>
#include <string>

#include "cpu/baseline_build.h"
#include "emulated_output.h"
#include "explain/program/symbol_names.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"
#include "text_output.h"

using namespace avx_report;

namespace {

const char prefix[] = "avx_explain: ";
// Two spaces deeper than prefix, so that a wrapped line is seen to continue the one above.
const char inner[] = "avx_explain:   ";

// Wraps a text to text_width and prints each resulting line. The first line takes first and later
// ones take rest, so a caller with a label passes a rest padded to the label's width.
void say(FILE* out, const std::string& text, const std::string& first = prefix,
         const std::string& rest = inner) {
  for (const std::string& line : wrapped(text, first, rest, text_width)) {
    fprintf(out, "%s\n", line.c_str());
  }
}

// Joins names as prose: one gives "a", two give "a and b", three give "a, b and c", and an empty
// list gives an empty string. The name is made a std::string because two plain character pointers
// cannot be added.
std::string names_of(const std::vector<int>& features) {
  std::string names;
  for (size_t i = 0; i < features.size(); ++i) {
    names += (i == 0                     ? ""
              : i + 1 == features.size() ? " and "
                                         : ", ") +
             std::string(feature_name(features[i]));
  }
  return names;
}

// Each argument is limited by itself before the joined text is, so that one long argument does not
// crowd out the others.
std::string command_text(const std::vector<std::string>& command) {
  std::string text;
  for (const std::string& argument : command) {
    text += (text.empty() ? "" : " ") + printable_in_part(argument, 60);
  }
  return printable_in_part(text, 160);
}

// Works out what the target lacks, then prints a headline and up to four labelled lines. The
// labels are all 13 characters wide, as is the blank text passed for wrapped lines, so the columns
// line up.
void print_death(FILE* out, const emulated_answer& answer, const process_death& death) {
  const faulting_instruction& instruction = death.instruction;
  const std::string who = command_text(death.command) + " (pid " + std::to_string(death.pid) + ")";
  std::vector<int> lacking;
  for (const int feature : instruction.features) {
    if (!answer.as.features[feature]) {
      lacking.push_back(feature);
    }
  }
  // This kind and the next return early: neither has an instruction, a file or an address to print
  // below.
  if (instruction.kind == "sent") {
    say(out, who + " was killed by a SIGILL a process sent it");
    return;
  }
  if (instruction.kind == "unknown") {
    say(out, who +
                 " was killed by SIGILL; the emulator wrote no core of it to say where (a "
                 "core file limit of 0 it set itself?)");
    return;
  }
  // The order of the tests matters. A feature the target lacks explains the death whatever the
  // kind; the kind is asked only after that. An "extension" instruction whose features the target
  // has falls through to the last text, since the emulator is then what could not run it.
  say(out,
      who + " was killed by SIGILL, " +
          (!lacking.empty() ? "an instruction " + answer.as.spelled + " lacks"
           : instruction.kind == "deliberate-trap" ? std::string("a deliberate trap")
           : instruction.kind == "undefined" ? std::string("no instruction any extension defines")
                                             : "an instruction the emulator does not implement"));
  say(
      out,
      (instruction.mnemonic.empty() ? std::string("not an instruction") : instruction.mnemonic) +
          " (" + instruction.bytes + ") at 0x" +
          [&] {
            // Sixteen hex digits and the terminator take 17 bytes at most, so 20 hold any 64-bit
            // address.
            char hex[20];
            snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(instruction.address));
            return std::string(hex);
          }(),
      std::string(inner) + "instruction  ", std::string(inner) + "             ");
  // The needs line names all the instruction uses, the lacks part just the features absent from
  // the target. The other extension is appended to needs alone, because the target's features are
  // looked up by number and it has none.
  if (instruction.kind == "extension") {
    std::string needs = names_of(instruction.features);
    if (!instruction.other_extension.empty()) {
      needs += (needs.empty() ? "" : ", ") + instruction.other_extension;
    }
    say(out,
        needs + "; " + answer.as.spelled + " lacks " +
            (lacking.empty() ? "none" : names_of(lacking)),
        std::string(inner) + "needs        ", std::string(inner) + "             ");
  }
  if (!instruction.file.empty()) {
    // The five characters before the digits, 16 digits and the terminator make 22 bytes at most.
    char offset[24];
    snprintf(offset, sizeof offset, " + 0x%llx",
             static_cast<unsigned long long>(instruction.offset));
    std::string place = printable(instruction.file) + offset;
    if (!instruction.function.empty()) {
      place += ", function " + printable(demangled(instruction.function));
    }
    if (!instruction.line.empty()) {
      place += " at " + printable(instruction.line);
    }
    say(out, place, std::string(inner) + "in           ", std::string(inner) + "             ");
  }
  // Entry 0 is skipped, as the line lists callers. A trace of one entry therefore prints nothing,
  // and entries f, g, main print as "g < main".
  if (death.backtrace.size() > 1) {
    std::string calls;
    for (size_t i = 1; i < death.backtrace.size(); ++i) {
      calls += (i == 1 ? "" : " < ") + printable(demangled(death.backtrace[i]));
    }
    say(out, calls, std::string(inner) + "called from  ", std::string(inner) + "             ");
  }
}

}  // namespace

// Prints what limits the emulation first, then notes, deaths and a refusal by the loader, and the
// outcome last. A command that did not start ends the report early, since the rest of the run has
// nothing to tell.
void print_emulated_text(FILE* out, const emulated_answer& answer) {
  const run_report& run = answer.run;
  // The command may be empty, so its first word is not read unchecked.
  const std::string program = printable(run.command.empty() ? "" : run.command[0]);
  if (!answer.not_emulated.empty()) {
    say(out, "as " + answer.as.spelled + " without " + names_of(answer.not_emulated) +
                 ", which the emulator does not implement (programs use them only once CPUID "
                 "says so)");
  }
  if (!run.started) {
    say(out, program + " could not be started: " + run.start_error);
    return;
  }
  for (const unprivileged_program& each : run.unprivileged) {
    // The verb depends on how the privilege reads: a program "has file capabilities", while other
    // values follow "is".
    say(out,
        printable(each.path) + (each.privilege == "file capabilities" ? " has " : " is ") +
            each.privilege + ", but emulated it ran without that privilege (with " + each.ran_as +
            ")",
        std::string(prefix) + "note: ");
  }
  for (const std::string& tracer : run.tracers) {
    say(out,
        printable(tracer) +
            " uses ptrace, which the emulator refuses to the programs it "
            "runs (ENOSYS)",
        std::string(prefix) + "note: ");
  }
  for (const process_death& death : run.deaths) {
    print_death(out, answer, death);
  }
  if (run.loader_refused) {
    say(out, program + " was refused by the dynamic loader: it needs " +
                 level_name(run.isa_needed) + ", above " + answer.as.spelled);
    for (const std::string& file : run.refused_files) {
      say(out, printable(file), std::string(inner) + "marked       ");
    }
  }
  // A named signal is shown as the sum behind the status: SIGILL is signal 4, so 132 is followed
  // by "(128 + SIGILL)". The closing remark needs both no deaths and no refusal by the loader,
  // even when the status is not zero.
  say(out,
      program + " ended with status " + std::to_string(run.status) +
          (run.signal_name.empty() ? "" : " (128 + " + run.signal_name + ")") + " as " +
          answer.as.spelled +
          (run.deaths.empty() && !run.loader_refused ? "; no process was refused an instruction"
                                                     : ""));
}
