/*
 * Judges this machine against the need from the command line and prints the answer in the chosen
 * format. Notes about the need go to standard error first, apart from the answer. The exit status
 * is 0 unless writing failed or a requirement was set.
 */
#include <cstdio>
#include <ctime>

#include "cpu/baseline_build.h"
#include "explain/causes/causes.h"
#include "explain/output/json_output.h"
#include "explain/output/machine_formats.h"
#include "explain/output/output_stream.h"
#include "explain/output/requirement_text.h"
#include "explain/output/text_output.h"
#include "modes.h"

int explain_machine(const options& chosen, output_file* file) {
  const need& asked = chosen.asked;
  for (const std::string& note : asked.notes) {
    fprintf(stderr, "avx_explain: note: %s\n", note.c_str());
  }
  const explain_answer answer = judge_and_explain(read_machine_facts(), asked);
  switch (chosen.format) {
    case output_format::json:
      print_json(answer);
      break;
    case output_format::prometheus:
      print_lines_of(prometheus_text(answer));
      break;
    case output_format::nfd:
      print_lines_of(nfd_text(answer, std::time(nullptr), chosen.expiry_seconds));
      break;
    case output_format::env:
      print_lines_of(env_text(answer));
      break;
    case output_format::text:
      // With a requirement, the text format prints nothing here; print_requirement_verdict speaks
      // at the end.
      if (!asked.required) {
        print_text(answer, chosen.all);
      }
      break;
  }
  // Finished before the verdict, so a write failure decides the exit status.
  const int written = finish_output(file);
  if (written != 0) {
    return written;
  }
  return asked.required ? print_requirement_verdict(answer) : 0;
}
