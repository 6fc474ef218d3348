// Function names demangled for people (the JSON keeps them as the symbol
// table has them), a few per extension.
#include "program_text.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/program/symbol_names.h"
#include "explain/words/printable.h"
#include "output_stream.h"
#include "text_output.h"

using namespace avx_report;

namespace {

// 1234567 as "1,234,567".
std::string grouped(uint64_t number) {
  std::string digits = std::to_string(number);
  // Works from the right, so that an insertion never shifts a position still to come: 1234567 has
  // seven digits and gets its commas at 4, then at 1. Three digits or fewer skip the loop.
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<size_t>(at), ",");
  }
  return digits;
}

void print_lines(FILE* out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    fprintf(out, "%s\n", line.c_str());
  }
}

const char* level_text(int level) {
  return level == 1 ? "x86-64-v1 (baseline)" : level_name(level);
}

// Both lines of a cause carry the prefix and are printed unwrapped, however long;
// print_binary_text wraps the same fields itself instead of calling this.
void print_causes(FILE* out, const explain_answer& answer, const char* prefix) {
  for (const found_cause& found : answer.causes) {
    fprintf(out, "%s[%s] %s\n", prefix, found.cause->id, found.why.c_str());
    fprintf(out, "%s  next: %s\n", prefix, found.next.c_str());
  }
}

}  // namespace

// Prints the report on a file from top to bottom: what it is, its marker, a table row per
// extension used, then the causes. answer.binary must be set, since it is dereferenced without a
// check. The stream is taken from answer_stream, so set_answer_stream has to come before this
// call.
void print_binary_text(const explain_answer& answer) {
  FILE* out = answer_stream();
  const binary_report& binary = *answer.binary;
  print_lines(out, wrapped("avx_explain: what " + printable(binary.path) +
                               " needs of a processor, and whether this one has it",
                           "", "  ", text_width));
  fprintf(out, "\n");
  fprintf(out, "File       %s, %s instructions in %s bytes of code%s\n",
          binary.is_64_bit ? "ELF64" : "ELF32", grouped(binary.instructions).c_str(),
          grouped(binary.code_bytes).c_str(), binary.stripped ? " (stripped)" : "");
  if (binary.undecodable_bytes > 0) {
    fprintf(out, "           %s %s no instruction (data in the code, or beyond Zydis 4.0)\n",
            grouped(binary.undecodable_bytes).c_str(),
            binary.undecodable_bytes == 1 ? "byte" : "bytes");
  }
  // 0 stands for no marker. Any other value indexes answer.levels directly, so it must be a level
  // that table holds.
  if (binary.isa_needed == 0) {
    fprintf(out, "Marker     none (the loader checks nothing)\n");
  } else {
    const bool met = answer.levels[binary.isa_needed].supported;
    print_lines(out, wrapped(std::string("x86 ISA needed: ") + level_text(binary.isa_needed) +
                                 ", which the loader checks: " +
                                 (met ? "met here" : "not met here, so it refuses the file"),
                             "Marker     ", "           ", text_width));
  }
  fprintf(out, "\n");
  fprintf(out, "Extensions its code uses     instructions  functions  here\n");
  for (int feature = 0; feature < feature_count; ++feature) {
    const feature_use& use = binary.uses[feature];
    if (use.instructions == 0) {
      continue;
    }
    // The same test as print_run_text uses for its missing list, so the two reports agree on what
    // this machine lacks.
    const bool here = !missing_here(answer.facts.features[feature]);
    fprintf(out, "  %-26s %12s %10s  %s\n", feature_name(feature),
            grouped(use.instructions).c_str(), grouped(use.function_count).c_str(),
            here ? "yes" : "no");
    // The baseline's functions are most of them; the rest are worth naming.
    if (feature_level(feature) == 1) {
      continue;
    }
    std::string names;
    // use.functions can hold fewer names than function_count says there are. At most three are
    // shown and the rest is worked out from the count, not from the list: 12 functions with 3
    // names shown end in "and 9 more".
    const size_t shown = use.functions.size() < 3 ? use.functions.size() : 3;
    for (size_t i = 0; i < shown; ++i) {
      // Demangled before it is shortened, since a symbol cut in the middle could no longer be
      // demangled.
      names += (i > 0 ? ", " : "") + printable_in_part(demangled(use.functions[i]), 40);
    }
    if (shown == 0) {
      // No name kept: the first was longer than what is kept of names.
      names = grouped(use.function_count) + (use.function_count == 1 ? " function" : " functions");
    } else if (use.function_count > shown) {
      names += " and " + grouped(use.function_count - shown) + " more";
    }
    print_lines(out, wrapped("in " + names, "    ", "      ", text_width));
  }
  // These have no entry in the features table, so there is no fact to look up for the "here"
  // column and a note takes its place. The name is limited to 26, the width of its column, to keep
  // the counts aligned.
  for (const auto& other : binary.other_extensions) {
    fprintf(out, "  %-26s %12s             (not in the table of features)\n",
            printable_in_part(other.first, 26).c_str(), grouped(other.second).c_str());
  }
  if (binary.privileged_instructions > 0) {
    fprintf(out, "  %-26s %12s             (the kernel's alone)\n", "privileged",
            grouped(binary.privileged_instructions).c_str());
  }
  fprintf(out, "\n");
  print_lines(out, wrapped("Code behind run-time dispatch (glibc's own memcpy variants, a "
                           "library's AVX2 path) is present without being required: a program "
                           "that asks CPUID first runs where it is missing. The marker is what "
                           "the loader checks.",
                           "", "", text_width));
  fprintf(out, "\n");
  fprintf(out, "Why, and what to do, for what it uses that this machine lacks\n");
  for (const found_cause& found : answer.causes) {
    print_lines(
        out, wrapped(found.why, std::string("  [") + found.cause->id + "] ", "    ", text_width));
    print_lines(out, wrapped(found.next, "    next: ", "      ", text_width));
  }
}

namespace {

// A program the tracer ran without its privilege may do otherwise than
// when run directly (passwd, ping, sudo): said whatever the run's end.
void print_unprivileged(FILE* out, const run_report& run) {
  for (const unprivileged_program& each : run.unprivileged) {
    const std::string times =
        each.times > 1 ? " (executed " + grouped(each.times) + " times)" : std::string();
    // The verb depends on this exact text: "has file capabilities", but "is" before any other
    // privilege. Rewording the value where it is set means changing it here too.
    const bool capabilities = each.privilege == "file capabilities";
    print_lines(
        out, wrapped(printable(each.path) + (capabilities ? " has " : " is ") + each.privilege +
                         ", but traced it ran without that privilege (with " + each.ran_as + ")" +
                         times +
                         ": what it did may differ from a run without avx_explain "
                         "(run avx_explain as root for its privileged behaviour)",
                     "avx_explain: note: ", "avx_explain:   ", text_width));
  }
}

}  // namespace

// Explains a run that failed to start, died by SIGILL or was refused by the loader; the first case
// that holds is the one told. Unlike print_binary_text it is handed its stream. answer.run must be
// set.
void print_run_text(FILE* out, const explain_answer& answer) {
  const run_report& run = *answer.run;
  const std::string program = printable(run.command.empty() ? "" : run.command[0]);
  // Nothing ran, so there are no privileges, causes or status to tell.
  if (!run.started) {
    fprintf(out, "avx_explain: %s could not be started: %s\n", program.c_str(),
            run.start_error.c_str());
    return;
  }
  print_unprivileged(out, run);
  if (run.sigill_seen) {
    const faulting_instruction& instruction = run.instruction;
    // thread_id is printed as the started process's number here, and as a thread of the program in
    // the other branch, where 0 leaves the thread out.
    if (run.in_child) {
      fprintf(out,
              "avx_explain: a process %s started (%d) was killed by SIGILL, an instruction "
              "the processor refused\n",
              program.c_str(), run.thread_id);
    } else {
      // The joined thread text is a temporary that lives until fprintf returns; its c_str() must
      // not be kept in a variable before the call.
      fprintf(
          out, "avx_explain: %s was killed by SIGILL, an instruction the processor refused%s\n",
          program.c_str(),
          run.thread_id != 0 ? (" in its thread " + std::to_string(run.thread_id)).c_str() : "");
    }
    fprintf(out, "avx_explain:   instruction  %s (%s) at 0x%llx\n",
            instruction.mnemonic.empty() ? "not an instruction" : instruction.mnemonic.c_str(),
            instruction.bytes.c_str(), static_cast<unsigned long long>(instruction.address));
    if (instruction.kind == "extension") {
      std::string needs;
      std::string missing;
      // Every feature of the instruction goes into needs, and those absent here into missing as
      // well: with two features and only the second absent, both are listed as needed and one as
      // missing.
      for (const int feature : instruction.features) {
        needs += (needs.empty() ? "" : ", ") + std::string(feature_name(feature));
        const feature_fact& fact = answer.facts.features[feature];
        if (missing_here(fact)) {
          missing += (missing.empty() ? "" : ", ") + std::string(feature_name(feature));
        }
      }
      // Known by name only, with no fact to test, so it is added to needs and never to missing.
      if (!instruction.other_extension.empty()) {
        needs += (needs.empty() ? "" : ", ") + instruction.other_extension;
      }
      fprintf(out, "avx_explain:   needs        %s; missing here: %s\n",
              needs.empty() ? "nothing beyond the baseline" : needs.c_str(),
              missing.empty() ? "none" : missing.c_str());
    } else {
      // Two kinds are put into words; any other is printed as it stands.
      fprintf(out, "avx_explain:   which is     %s\n",
              instruction.kind == "deliberate-trap" ? "a deliberate trap, no missing extension"
              : instruction.kind == "undefined"     ? "no instruction any extension defines"
                                                    : instruction.kind.c_str());
    }
    // Without a file the offset would mean nothing, so the whole line is left out. An empty
    // function or source line drops only its own label.
    if (!instruction.file.empty()) {
      fprintf(out, "avx_explain:   in           %s + 0x%llx%s%s%s%s\n",
              printable(instruction.file).c_str(),
              static_cast<unsigned long long>(instruction.offset),
              instruction.function.empty() ? "" : ", function ",
              printable(demangled(instruction.function)).c_str(),
              instruction.line.empty() ? "" : " at ", printable(instruction.line).c_str());
    }
  } else if (run.sigill_sent) {
    // The signal came from a process and not from a refused instruction, so no instruction is
    // described.
    fprintf(out, "avx_explain: %s was killed by a SIGILL a process sent it\n", program.c_str());
  } else if (run.loader_refused) {
    fprintf(out, "avx_explain: %s was refused by the dynamic loader: it needs %s\n",
            program.c_str(), level_name(run.isa_needed));
    for (const std::string& file : run.refused_files) {
      fprintf(out, "avx_explain:   marked       %s\n", printable(file).c_str());
    }
    std::string missing;
    // Taken from the run report as it is, not tested again with missing_here as above.
    for (const int feature : run.missing) {
      missing += (missing.empty() ? "" : ", ") + std::string(feature_name(feature));
    }
    fprintf(out, "avx_explain:   missing here %s\n", missing.c_str());
  } else {
    // Any other end needs no explanation: neither causes nor status are printed, though notes on
    // privileges may already be out.
    return;
  }
  print_causes(out, answer, "avx_explain: ");
  // Reached by the SIGILL and loader cases alike. The bracket appears only where a signal is
  // named: status 132 with SIGILL, which is signal 4, reads "132 (128 + SIGILL)".
  fprintf(out, "avx_explain: %s ended with status %d%s\n", program.c_str(), run.status,
          run.signal_name.empty() ? "" : (" (128 + " + run.signal_name + ")").c_str());
}
