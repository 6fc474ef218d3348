/*
 * Runs a program, watches how it ends, and explains that end against this machine. The run comes
 * first; the machine is probed only once the program could be run and watched. The run's findings,
 * a faulting instruction's features or files marked too high, become a need that is judged and
 * printed. The exit status is the program's own unless the answer could not be written or the
 * program never started.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/output/exit_status.h"
#include "explain/output/json_output.h"
#include "explain/output/output_stream.h"
#include "explain/output/program_text.h"
#include "explain/program/program_readers.h"
#include "modes.h"

using namespace avx_report;

int explain_run(const options& chosen, output_file* file) {
  run_report run;
  std::string error;
  if (!run_and_watch(chosen.command, run, error)) {
    fprintf(stderr, "avx_explain: --run: %s\n", error.c_str());
    return status_usage;
  }
  const explain_facts facts = read_machine_facts();
  // The files whose marker is above what the processor and the OS allow
  // (glibc 2.36 checks markers against those alone, GLIBC_TUNABLES aside).
  const explain_answer machine = judge(facts, default_need());
  for (const auto& marked : run.marked_files) {
    // With a highest allowed level of 2, a file marked 3 counts as refused; values outside 1 to 4
    // are ignored.
    if (marked.second >= 1 && marked.second <= 4 && marked.second > machine.highest_allowed) {
      run.loader_refused = true;
      run.refused_files.push_back(marked.first);
      run.isa_needed = std::max(run.isa_needed, marked.second);
    }
  }
  bool needed[feature_count] = {};
  for (const int feature : run.instruction.features) {
    needed[feature] = true;
  }
  // 0 asks for no level, so without a refusal the need rests on the instruction's features alone.
  const int level = run.loader_refused ? run.isa_needed : 0;
  if (run.loader_refused) {
    run.missing = machine.levels[run.isa_needed].missing;
  }
  const explain_answer answer = judge_and_explain(
      facts, need_of_features("what " + chosen.command[0] + " needs", needed, level), nullptr,
      &run);
  // The program's own output keeps standard output.
  if (file == nullptr) {
    set_answer_stream(stderr);
  }
  if (chosen.format == output_format::json) {
    print_json(answer);
  } else {
    print_run_text(answer_stream(), answer);
  }
  const int written = finish_output(file);
  // A write failure outranks the program's status.
  return written != 0 ? written : (run.started ? run.status : status_not_started);
}
