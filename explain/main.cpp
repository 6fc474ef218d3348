// avx_explain: why this machine does or does not run AVX and AVX2 code, and
// what to do about it. See avx_explain(1).
//   avx_explain [--json | --all] [--require NEED] | --list | --help | --version
// Exit status: 0; 1 when --require names something not usable here; 2 for
// a bad option or an unknown level or feature; 3 when the output cannot be
// written; 4 when memory runs out.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "answer.h"
#include "avx_report/cpu/x86_levels.h"
#include "causes.h"
#include "cpu/baseline_build.h"
#include "json_output.h"
#include "need.h"
#include "printable.h"
#include "probes.h"
#include "report/write_error.h"
#include "text_output.h"

using namespace avx_report;

namespace {

constexpr int status_not_met = 1;
constexpr int status_usage = 2;
constexpr int status_write_error = 3;
constexpr int status_out_of_memory = 4;

void out_of_memory() {
  static const char message[] = "avx_explain: out of memory\n";
  fwrite(message, 1, sizeof message - 1, stderr);
  _Exit(status_out_of_memory);
}

void print_help() {
  printf("Usage: avx_explain [--json | --all] [--require NEED]\n");
  printf("       avx_explain --list | --help | --version\n");
  printf("Says why this machine does or does not run AVX and AVX2 code, and what to do.\n");
  printf("\n");
  printf("  --json          the facts, features, levels, the report's answers and the\n");
  printf("                  causes as JSON, for programs\n");
  printf("  --require NEED  exit 0 when NEED is usable here (claimed by CPUID, enabled by\n");
  printf("                  the OS and running), 1 with the reason on standard error when\n");
  printf("                  not; NEED is a level (x86-64-v3, x86_64_v3, v3) or features\n");
  printf("                  (avx2,fma; sse4_2 and the other /proc/cpuinfo and GCC names)\n");
  printf("  --all           every extension in its own row of the text\n");
  printf("  --list          the features with the names --require takes, and the causes\n");
  printf("  --help          this text\n");
  printf("  --version       the version\n");
  printf("\n");
  printf("Exit status: 0; 1 when --require is not met; 2 for a bad option; 3 when the\n");
  printf("output cannot be written; 4 when memory runs out.\n");
}

std::string why_missing(const explain_answer& answer, int feature) {
  const feature_fact& fact = answer.facts.features[feature];
  if (!fact.claimed) {
    return "not claimed by CPUID";
  }
  if (fact.enabled == 0) {
    return "its register state not enabled by the OS";
  }
  if (fact.runs == 0) {
    return "refused when run";
  }
  return "masked for the loader by GLIBC_TUNABLES (glibc.cpu.hwcaps=" +
         printable_in_part(answer.loader.value, 40) + ")";
}

// This project's name and Linux's: "SSE4.2 (sse4_2)".
std::string spelled(int feature) {
  const char* flag = feature_linux_name(feature);
  return std::string(feature_name(feature)) +
         (flag != nullptr ? std::string(" (") + flag + ")" : "");
}

// Where the level asked for is the loader's question, its masks count.
bool stands_in_the_way(const explain_answer& answer, int feature) {
  const need& asked = answer.asked;
  return asked.wanted[feature] && !asked.informative[feature] &&
         (feature_missing(answer, feature) ||
          (answer.loader.masked[feature] && feature_in_level(feature, asked.level)));
}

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
int finish_output() {
  if (ferror(stdout) == 0) {
    errno = 0;
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
      return 0;
    }
  }
  const int reason = write_error_reason(errno != 0 ? errno : EIO);
  fprintf(stderr, "avx_explain: write error: %s\n", strerror(reason));
  return status_write_error;
}

}  // namespace

int main(int argc, char** argv) {
  std::set_new_handler(out_of_memory);
  bool json = false;
  bool all = false;
  bool list = false;
  bool required = false;
  need asked = default_need();
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (strcmp(argv[i], "--require") == 0 || strncmp(argv[i], "--require=", 10) == 0) {
      const char* named = argv[i][9] == '=' ? argv[i] + 10 : (i + 1 < argc ? argv[++i] : nullptr);
      if (named == nullptr || required) {
        fprintf(stderr, "avx_explain: --require takes one level or list of features\n");
        return status_usage;
      }
      required = true;
      std::string error;
      if (!parse_need(named, asked, error)) {
        fprintf(stderr, "avx_explain: %s\n", error.c_str());
        return status_usage;
      }
    } else if (strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (strcmp(argv[i], "--list") == 0) {
      list = true;
    } else if (strcmp(argv[i], "--help") == 0) {
      print_help();
      return finish_output();
    } else if (strcmp(argv[i], "--version") == 0) {
      printf("avx_explain %s\n", AVX_REPORT_VERSION_STRING);
      return finish_output();
    } else {
      fprintf(stderr, "avx_explain: unknown option %s (avx_explain --help lists them)\n",
              quoted_in_part(argv[i]).c_str());
      return status_usage;
    }
  }
  if (list) {
    print_list();
    return finish_output();
  }
  for (const std::string& note : asked.notes) {
    fprintf(stderr, "avx_explain: note: %s\n", note.c_str());
  }

  setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  // The OS first: on Linux it is asked for AMX's tile data, which the
  // probes need.
  const os_facts os = read_os_facts();
  probe_answers runs;
  for (int which = 0; which < feature_count; ++which) {
    runs[which] = run_probe(which);
  }
  const explain_answer answer = judge(gather_facts(runs, os), asked);
  if (json) {
    print_json(answer);
  } else if (!required) {
    print_text(answer, all);
  }
  const int written = finish_output();
  if (written != 0) {
    return written;
  }
  return required ? check_requirement(answer) : 0;
}
