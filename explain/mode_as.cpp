#include <algorithm>
#include <cstdio>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/judgement/target.h"
#include "explain/output/emulated_output.h"
#include "explain/output/exit_status.h"
#include "explain/output/output_stream.h"
#include "explain/program/loader_search.h"
#include "explain/program/program_readers.h"
#include "explain/words/feature_names.h"
#include "modes.h"

using namespace avx_report;

namespace {

// The highest level whose features, and those below, the target has.
int level_of(const target& as) {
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

}  // namespace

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
  if (!model.defining.empty()) {
    fprintf(stderr,
            "avx_explain: --as %s: the emulator does not implement %s, which %s is made of: "
            "nothing was run\n",
            answer.as.spelled.c_str(), joined_names(model.defining).c_str(),
            answer.as.spelled.c_str());
    return status_usage;
  }
  answer.not_emulated = model.not_emulated;
  if (!run_emulated(chosen.command, with, model.cpu, chosen.writable, answer.run, error)) {
    fprintf(stderr, "avx_explain: --as: %s\n", error.c_str());
    return status_usage;
  }
  run_report& run = answer.run;
  // A program the loader refused: its marker above the target's level.
  if (run.started && run.exited && run.status == 127 && !run.executed.empty()) {
    for (const marked_file& marked : marked_files(run.executed)) {
      if (marked.level >= 1 && marked.level <= 4 && marked.level > answer.level) {
        run.loader_refused = true;
        run.refused_files.push_back(marked.path);
        run.isa_needed = std::max(run.isa_needed, marked.level);
      }
    }
  }
  if (file == nullptr) {
    set_answer_stream(stderr);
  }
  if (chosen.format == output_format::json) {
    fputs(emulated_json(answer).c_str(), answer_stream());
  } else {
    print_emulated_text(answer_stream(), answer);
  }
  const int written = finish_output(file);
  return written != 0 ? written : (run.started ? run.status : status_not_started);
}
