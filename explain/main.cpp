// avx_explain: why this machine does or does not run AVX and AVX2 code, and
// what to do about it; what a program needs of it, and what killed one.
// See avx_explain(1) and options.h.
// Exit status: 0; 1 when --require names something not usable here; 2 for
// a bad option, an unknown level or feature, or a file --binary cannot
// read; 3 when the output cannot be written; 4 when memory runs out; with
// --run, the program's own status (128 + the signal's number when a signal
// ended it).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "answer.h"
#include "answer_stream.h"
#include "avx_report/cpu/x86_levels.h"
#include "causes.h"
#include "cpu/baseline_build.h"
#include "json_output.h"
#include "machine_formats.h"
#include "need.h"
#include "options.h"
#include "output_file.h"
#include "printable.h"
#include "probes.h"
#include "program_analysis.h"
#include "program_output.h"
#include "report/write_error.h"
#include "text_output.h"

using namespace avx_report;

namespace {

constexpr int status_not_met = 1;
constexpr int status_usage = 2;
constexpr int status_write_error = 3;
constexpr int status_out_of_memory = 4;

// Installed as the new handler, so it runs when an allocation has failed and must not allocate:
// the message is static and written as it is. It must not return either, because operator new
// would then try again. _Exit skips destructors and the flushing of stdio, so an --output file is
// never committed from here.
void out_of_memory() {
  static const char message[] = "avx_explain: out of memory\n";
  fwrite(message, 1, sizeof message - 1, stderr);
  _Exit(status_out_of_memory);
}

void print_help() {
  FILE* out = answer_stream();
  fprintf(out, "Usage: avx_explain [--format FORMAT | --json | --all] [--require NEED]\n");
  fprintf(out, "                   [--expiry DURATION] [--output FILE]\n");
  fprintf(out, "       avx_explain --binary FILE [--json] [--output FILE]\n");
  fprintf(out, "       avx_explain --run [--json] [--output FILE] -- PROGRAM [ARGUMENT...]\n");
  fprintf(out, "       avx_explain --list | --help | --version\n");
  fprintf(out, "Says why this machine does or does not run AVX and AVX2 code, and what to do;\n");
  fprintf(out, "what a program needs of it, and what killed one.\n");
  fprintf(out, "\n");
  fprintf(out, "  --json          the facts, features, levels, the report's answers and the\n");
  fprintf(out, "                  causes as JSON, for programs\n");
  fprintf(out, "  --format FORMAT text (the default), json, prometheus (node_exporter's\n");
  fprintf(out, "                  textfile collector), nfd (node-feature-discovery's\n");
  fprintf(out, "                  features.d) or env (X86_64_LEVEL, GOAMD64, OCI_PLATFORM)\n");
  fprintf(out, "  --expiry DURATION  how long NFD keeps the labels (72h, 3d; default 3d)\n");
  fprintf(out, "  --all           every extension in its own row of the text\n");
  fprintf(out, "  --require NEED  exit 0 when NEED is usable here (claimed by CPUID, enabled by\n");
  fprintf(out, "                  the OS and running), 1 with the reason on standard error when\n");
  fprintf(out, "                  not; NEED is a level (x86-64-v3, x86_64_v3, v3), a -march\n");
  fprintf(out, "                  name (haswell) or features (avx2,fma; sse4_2 and the other\n");
  fprintf(out, "                  /proc/cpuinfo and GCC names)\n");
  fprintf(out, "  --binary FILE   the x86 ISA marker of an ELF file and the extensions its code\n");
  fprintf(out, "                  uses, with the functions that use them, against this machine\n");
  fprintf(out, "  --run -- PROGRAM ARGUMENT...\n");
  fprintf(out, "                  run the program, and when an illegal instruction or the\n");
  fprintf(out, "                  loader kills it, say which instruction, extension, function\n");
  fprintf(out, "                  and why, on standard error; exit with the program's status\n");
  fprintf(out, "  --output FILE   write to FILE (replaced whole, never in part) instead\n");
  fprintf(out, "  --list          the features with the names --require takes, and the causes\n");
  fprintf(out, "  --help          this text\n");
  fprintf(out, "  --version       the version\n");
  fprintf(out, "\n");
  fprintf(out, "Exit status: 0; 1 when --require is not met; 2 for a bad option or a file\n");
  fprintf(out, "--binary cannot read; 3 when the output cannot be written; 4 when memory runs\n");
  fprintf(out, "out; with --run, the program's own.\n");
}

// This project's name and Linux's: "SSE4.2 (sse4_2)".
std::string spelled(int feature) {
  // A feature without a Linux flag is shown by its own name alone.
  const char* flag = feature_linux_name(feature);
  return std::string(feature_name(feature)) +
         (flag != nullptr ? std::string(" (") + flag + ")" : "");
}

// Writes to standard error alone and stays silent when the need is met. met also serves to print
// the heading once, before the first feature that fails. The reasons come first, then the features
// that are missing but not held against the machine, then the causes with their next steps.
int check_requirement(const explain_answer& answer) {
  bool met = true;
  for (int which = 0; which < feature_count; ++which) {
    if (!stands_in_the_way(answer, which)) {
      continue;
    }
    if (met) {
      fprintf(stderr, "avx_explain: %s is not usable here:\n",
              quoted_in_part(answer.asked.text).c_str());
    }
    fprintf(stderr, "avx_explain:   %s: %s\n", spelled(which).c_str(),
            why_missing(answer, which).c_str());
    met = false;
  }
  if (met) {
    return 0;
  }
  // Reached only when something else failed; a missing informative feature on its own leaves the
  // status at 0.
  for (int which = 0; which < feature_count; ++which) {
    if (answer.asked.informative[which] && feature_missing(answer, which)) {
      fprintf(stderr,
              "avx_explain:   %s: %s, which fails no -march requirement: compilers do not emit "
              "it on their own\n",
              spelled(which).c_str(), why_missing(answer, which).c_str());
    }
  }
  for (const found_cause& found : answer.causes) {
    if (found.which == cause_all_good) {
      continue;
    }
    fprintf(stderr, "avx_explain: [%s] %s\n", cause_name(found.which), found.why.c_str());
    fprintf(stderr, "avx_explain:   next: %s\n", found.next.c_str());
  }
  return status_not_met;
}

// Everything printed reaches the reader, or the reason it did not is named.
int finish_output(output_file* file) {
  // With a file, the commit is the step that decides success, and its error already names the
  // reason. A null file means standard output.
  if (file != nullptr) {
    std::string error;
    if (!file->commit(error)) {
      fprintf(stderr, "avx_explain: %s\n", error.c_str());
      return status_write_error;
    }
    return 0;
  }
  // An earlier print may have failed already, which the stream's error flag remembers. Otherwise
  // the flush is the last chance to see a failure such as a full disk, so errno is cleared first
  // to keep an old value from being reported as its reason.
  if (ferror(stdout) == 0) {
    errno = 0;
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
      return 0;
    }
  }
  // An errno of 0 would print as success, so EIO stands in for it.
  const int reason = write_error_reason(errno != 0 ? errno : EIO);
  fprintf(stderr, "avx_explain: write error: %s\n", strerror(reason));
  return status_write_error;
}

explain_facts machine_facts() {
  // The OS first: on Linux it is asked for AMX's tile data, which the
  // probes need.
  const os_facts os = read_os_facts();
  probe_answers runs;
  // One probe per feature, stored at the feature's index, as gather_facts takes them together with
  // the OS facts.
  for (int which = 0; which < feature_count; ++which) {
    runs[which] = run_probe(which);
  }
  return gather_facts(runs, os);
}

// What a program's code or its fault needs, as a requirement.
need need_of_features(const std::string& text, const bool (&features)[feature_count], int level) {
  // The need is marked required so that the judgement treats it as a demand, but --binary and
  // --run do not go through check_requirement: a feature missing here does not alter their exit
  // status.
  need asked;
  asked.required = true;
  asked.text = text;
  asked.level = level;
  for (int feature = 0; feature < feature_count; ++feature) {
    asked.wanted[feature] = features[feature] || feature_in_level(feature, level);
  }
  return asked;
}

// The file is analysed before the machine is probed, so one that cannot be read ends with status 2
// at once, and an --output file is left uncommitted.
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
    // A single instruction is enough for a feature to count as used.
    used[feature] = binary.uses[feature].instructions > 0;
  }
  // Level 1 is the x86-64 baseline, so a marker of 1 asks for nothing and is treated like none.
  const int marker = binary.isa_needed > 1 ? binary.isa_needed : 0;
  const explain_answer answer =
      judge(machine_facts(),
            need_of_features("what " + chosen.binary + "'s code uses", used, marker), &binary);
  if (chosen.format == output_format::json) {
    print_json(answer);
  } else {
    print_binary_text(answer);
  }
  return finish_output(file);
}

// The program runs first and the machine is judged twice afterwards: once against the default
// need, to learn the highest level allowed here and what each level lacks, and once against what
// the program itself turned out to need. Both use the same facts, so the probes run once.
int explain_run(const options& chosen, output_file* file) {
  run_report run;
  std::string error;
  if (!run_and_watch(chosen.command, run, error)) {
    fprintf(stderr, "avx_explain: --run: %s\n", error.c_str());
    return status_usage;
  }
  const explain_facts facts = machine_facts();
  // The files whose marker is above what the processor and the OS allow
  // (glibc 2.36 checks markers against those alone, GLIBC_TUNABLES aside).
  const explain_answer machine = judge(facts, default_need());
  for (const auto& marked : run.marked_files) {
    // The range check also keeps the level usable as an index into levels[]. With a highest
    // allowed level of 2, files marked 3 and 4 are both recorded as refused, and isa_needed rises
    // to 4.
    if (marked.second >= 1 && marked.second <= 4 && marked.second > machine.highest_allowed) {
      run.loader_refused = true;
      run.refused_files.push_back(marked.first);
      run.isa_needed = std::max(run.isa_needed, marked.second);
    }
  }
  bool needed[feature_count] = {};
  // The features of the recorded instruction become the need, beside the level of a refusal.
  for (const int feature : run.instruction.features) {
    needed[feature] = true;
  }
  // A marker counts towards the need only when the loader refused a file; a program that got past
  // the loader is judged by its instruction alone.
  const int level = run.loader_refused ? run.isa_needed : 0;
  if (run.loader_refused) {
    run.missing = machine.levels[run.isa_needed].missing;
  }
  const explain_answer answer =
      judge(facts, need_of_features("what " + chosen.command[0] + " needs", needed, level), nullptr,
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
  // A failed write outranks the program's own status, since the caller would otherwise take a lost
  // answer for a complete one. 127 is what shells return for a command they could not find, used
  // here when the program never started.
  return written != 0 ? written : (run.started ? run.status : 127);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before anything that allocates, so that running out of memory while parsing the options
  // also ends with status 4.
  std::set_new_handler(out_of_memory);
  options chosen;
  std::string error;
  if (!parse_options(argc, argv, chosen, error)) {
    fprintf(stderr, "avx_explain: %s\n", error.c_str());
    return status_usage;
  }
  output_file file;
  // Stays null for standard output, and finish_output tells the two apart by it. Help and version
  // go to standard output even when --output is given.
  output_file* to_file = nullptr;
  if (!chosen.output.empty() && chosen.mode != explain_mode::help &&
      chosen.mode != explain_mode::version) {
    // Opened before any probing or running, so that a path that cannot be written fails before the
    // work is done. The stream is switched here, ahead of the first print.
    if (!file.open(chosen.output, error)) {
      fprintf(stderr, "avx_explain: --output: %s\n", error.c_str());
      return status_write_error;
    }
    to_file = &file;
    set_answer_stream(file.stream());
  } else {
    // Must precede the first output on stdout. Full buffering applies to a terminal too, and
    // finish_output flushes what is left.
    setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  }
  // The modes with a job of their own return from within the switch; the default goes on to the
  // report on this machine.
  switch (chosen.mode) {
    case explain_mode::help:
      print_help();
      return finish_output(nullptr);
    case explain_mode::version:
      fprintf(answer_stream(), "avx_explain %s\n", AVX_REPORT_VERSION_STRING);
      return finish_output(nullptr);
    case explain_mode::list:
      print_list();
      return finish_output(to_file);
    case explain_mode::binary:
      return explain_binary(chosen, to_file);
    case explain_mode::run:
      return explain_run(chosen, to_file);
    default:
      break;
  }
  const need& asked = chosen.asked;
  // Notes go to standard error, which keeps JSON and the other formats parseable.
  for (const std::string& note : asked.notes) {
    fprintf(stderr, "avx_explain: note: %s\n", note.c_str());
  }
  const explain_answer answer = judge(machine_facts(), asked);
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
      // With --require, plain text prints no report: the exit status and check_requirement's lines
      // are the answer. The other formats print their document and are checked as well.
      if (!asked.required) {
        print_text(answer, chosen.all);
      }
      break;
  }
  // The output is finished before the need is checked, so a write error gives status 3 even when
  // the need is not met.
  const int written = finish_output(to_file);
  if (written != 0) {
    return written;
  }
  return asked.required ? check_requirement(answer) : 0;
}
