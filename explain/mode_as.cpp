/*
 * Runs a command under an emulator as a chosen processor and reports how it went, and lists which
 * processors can be chosen. Both jobs turn a name into a feature set with parse_target and ask
 * model_of what the emulator can do with it. explain_as gives up before running anything if a
 * feature the target is made of is not implemented. Otherwise it runs the command, adds what the
 * target's level says about the files' markers, and writes the answer. The answer stream has to be
 * chosen before that writing, and finish_output comes last.
 */
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/judgement/march_names.h"
#include "explain/judgement/target.h"
#include "explain/output/emulated_output.h"
#include "explain/output/exit_status.h"
#include "explain/output/output_stream.h"
#include "explain/output/text_output.h"
#include "explain/program/program_readers.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"
#include "modes.h"

using namespace avx_report;

namespace {

// The highest level whose features, and those below, the target has.
int level_of(const target& as) {
  // Levels build on each other, so the first missing feature ends the search: a target that lacks
  // one feature of level 3 gets 2, whatever it has of level 4. 0 means that even level 1 is
  // incomplete.
  int met = 0;
  for (int level = 1; level <= 4; ++level) {
    for (int feature = 0; feature < feature_count; ++feature) {
      if (feature_in_level(feature, level) && !as.features[feature]) {
        return met;
      }
    }
    met = level;
  }
  return met;
}

void print_lines_of_list(FILE* out, const std::string& text, const std::string& prefix = "  ") {
  for (const std::string& line : wrapped(text, "", prefix, text_width)) {
    fprintf(out, "%s\n", line.c_str());
  }
}

}  // namespace

void print_emulated_targets() {
  FILE* out = answer_stream();
  emulators with;
  emulated_model everything;
  std::string error;
  bool all[feature_count];
  // Asks for a model with every feature at once, so its not_emulated and defining lists can then
  // be held against each target below.
  std::fill(std::begin(all), std::end(all), true);
  fprintf(out, "\n");
  // With no model there is nothing to sort, so the reason is printed in place of both lists.
  if (!model_of(all, false, false, with, everything, error)) {
    print_lines_of_list(out, "Targets --as runs: none here (" + error + ")");
    return;
  }
  bool unimplemented[feature_count] = {};
  for (const int feature : everything.not_emulated) {
    unimplemented[feature] = true;
  }
  for (const int feature : everything.defining) {
    unimplemented[feature] = true;
  }
  std::string runs;
  std::string refused;
  std::vector<std::string> names = {"x86-64-v1", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
  const std::vector<std::string> marches = march_names();
  // The levels' own -march names are the levels.
  std::copy_if(marches.begin(), marches.end(), std::back_inserter(names),
               [](const std::string& name) { return name.compare(0, 6, "x86-64") != 0; });
  for (const std::string& name : names) {
    target as;
    if (!parse_target(name, as, error)) {
      continue;  // a 32-bit processor
    }
    bool defined_by_unimplemented = false;
    for (int feature = 0; feature < feature_count; ++feature) {
      // Only a feature in the defining list moves a target to the refused ones. A target whose
      // missing features are all merely in not_emulated still counts as one that runs.
      defined_by_unimplemented = defined_by_unimplemented ||
                                 (as.features[feature] && unimplemented[feature] &&
                                  std::find(everything.defining.begin(), everything.defining.end(),
                                            feature) != everything.defining.end());
    }
    (defined_by_unimplemented ? refused : runs) += (name == names.front() ? "" : " ") + name;
  }
  print_lines_of_list(out, "Targets --as runs (QEMU's user-mode emulator): " + runs);
  print_lines_of_list(out, "Targets it refuses (the emulator does not implement " +
                               joined_names(everything.defining) + "): " + refused);
}

int explain_as(const options& chosen, output_file* file) {
  emulated_answer answer;
  std::string error;
  if (!parse_target(chosen.target, answer.as, error)) {
    fprintf(stderr, "avx_explain: --as: %s\n", error.c_str());
    return status_usage;
  }
  answer.level = level_of(answer.as);
  emulators with;
  emulated_model model;
  if (!model_of(answer.as.features, answer.as.level == 0, answer.as.amd, with, model, error)) {
    fprintf(stderr, "avx_explain: --as: %s\n", error.c_str());
    return status_usage;
  }
  // Checked before run_emulated, so a refused target has no side effects from the command.
  if (!model.defining.empty()) {
    print_lines_of_list(stderr,
                        "avx_explain: --as " + answer.as.spelled +
                            ": the emulator does not implement " + joined_names(model.defining) +
                            ", which " + answer.as.spelled + " is made of: nothing was run",
                        "avx_explain:   ");
    return status_usage;
  }
  // These gaps do not stop the run; they go into the answer instead.
  answer.not_emulated = model.not_emulated;
  if (!run_emulated(chosen.command, with, model.cpu, chosen.writable, answer.run, error)) {
    fprintf(stderr, "avx_explain: --as: %s\n", error.c_str());
    return status_usage;
  }
  run_report& run = answer.run;
  // A program the loader refused: its marker above the target's level.
  for (const auto& marked : run.marked_files) {
    // Only markers 1 to 4 are levels. For a target of level 2, a file marked 3 is recorded as
    // refused and one marked 2 is not.
    if (marked.second >= 1 && marked.second <= 4 && marked.second > answer.level) {
      run.loader_refused = true;
      run.refused_files.push_back(marked.first);
      // Several files may be refused; the highest marker among them is kept.
      run.isa_needed = std::max(run.isa_needed, marked.second);
    }
  }
  // Without --output the answer goes to standard error, so it does not mix with what the command
  // writes to standard output.
  if (file == nullptr) {
    set_answer_stream(stderr);
  }
  if (chosen.format == output_format::json) {
    fputs(emulated_json(answer).c_str(), answer_stream());
  } else {
    print_emulated_text(answer_stream(), answer);
  }
  const int written = finish_output(file);
  // A failure to write the answer outranks the command's own status, which is passed on only if
  // the command started.
  return written != 0 ? written : (run.started ? run.status : status_not_started);
}
