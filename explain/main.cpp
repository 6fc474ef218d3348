// avx_explain: why this machine does or does not run AVX and AVX2 code, and
// what to do about it; what a program needs of it, and what killed one.
// See avx_explain(1) and command_line/options.h; the exit statuses are in
// output/exit_status.h.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "cpu/baseline_build.h"
#include "explain/command_line/help.h"
#include "explain/command_line/options.h"
#include "explain/output/exit_status.h"
#include "explain/output/output_file.h"
#include "explain/output/output_stream.h"
#include "explain/output/text_output.h"
#include "modes.h"

namespace {

// Installed as the new handler, so it runs when an allocation has failed and must not allocate:
// the message is static and written as it is. It must not return either, because operator new
// would then try again. _Exit skips destructors and the flushing of stdio, so an --output file is
// never committed from here.
void out_of_memory() {
  static const char message[] = "avx_explain: out of memory\n";
  fwrite(message, 1, sizeof message - 1, stderr);
  _Exit(status_out_of_memory);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  options chosen;
  std::string error;
  if (!parse_options(argc, argv, chosen, error)) {
    fprintf(stderr, "avx_explain: %s\n", error.c_str());
    return status_usage;
  }
  output_file file;
  output_file* to_file = nullptr;
  if (!chosen.output.empty() && chosen.mode != explain_mode::help &&
      chosen.mode != explain_mode::version) {
    if (!file.open(chosen.output, error)) {
      fprintf(stderr, "avx_explain: --output: %s\n", error.c_str());
      return status_write_error;
    }
    to_file = &file;
    set_answer_stream(file.stream());
  } else {
    setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
  switch (chosen.mode) {
    case explain_mode::help:
      print_help();
      return finish_output(nullptr);
    case explain_mode::version:
      fprintf(answer_stream(), "avx_explain %s\n", AVX_REPORT_VERSION_STRING);
      return finish_output(nullptr);
    case explain_mode::list:
      print_list();
      print_emulated_targets();
      return finish_output(to_file);
    case explain_mode::binary:
      return explain_binary(chosen, to_file);
    case explain_mode::run:
      return explain_run(chosen, to_file);
    case explain_mode::as:
      return explain_as(chosen, to_file);
    default:
      return explain_machine(chosen, to_file);
  }
}
