/*
 * Finds which features a program file's code uses and judges this machine against them.
 * explain_binary turns the instruction counts into a need, has it judged against fresh machine
 * facts, and prints JSON or text. A file that cannot be analysed ends with status_usage before the
 * machine is probed.
 */
#include <cstdio>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/output/exit_status.h"
#include "explain/output/json_output.h"
#include "explain/output/output_stream.h"
#include "explain/output/program_text.h"
#include "explain/program/program_readers.h"
#include "explain/words/printable.h"
#include "modes.h"

using namespace avx_report;

int explain_binary(const options& chosen, output_file* file) {
  binary_report binary;
  std::string error;
  if (!analyse_binary(chosen.binary, binary, error)) {
    fprintf(stderr, "avx_explain: --binary %s: %s\n", quoted_in_part(chosen.binary).c_str(),
            error.c_str());
    return status_usage;
  }
  bool used[feature_count] = {};
  for (int feature = 0; feature < feature_count; ++feature) {
    used[feature] = binary.uses[feature].instructions > 0;
  }
  // A marker of 1 or less asks for no level and becomes 0; 3 stays 3.
  const int marker = binary.isa_needed > 1 ? binary.isa_needed : 0;
  const explain_answer answer = judge_and_explain(
      read_machine_facts(),
      need_of_features("what " + chosen.binary + "'s code uses", used, marker), &binary);
  if (chosen.format == output_format::json) {
    print_json(answer);
  } else {
    print_binary_text(answer);
  }
  return finish_output(file);
}
