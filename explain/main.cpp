// avx_explain: why this machine does or does not run AVX and AVX2 code, and
// what to do about it. See avx_explain(1).
//   avx_explain [--json] [--require LEVEL|FEATURE[,FEATURE...]] | --help | --version
// Exit status: 0; 1 when --require names something not usable here; 2 for
// a bad option or an unknown level or feature; 3 when the output cannot be
// written.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "avx_report/cpu/x86_levels.h"
#include "causes.h"
#include "cpu/baseline_build.h"
#include "explain_output.h"
#include "facts.h"
#include "probes.h"
#include "report/write_error.h"

using namespace avx_report;

namespace {

constexpr int status_not_met = 1;
constexpr int status_usage = 2;
constexpr int status_write_error = 3;

void print_help() {
  printf("Usage: avx_explain [--json] [--require LEVEL|FEATURE[,FEATURE...]]\n");
  printf("Says why this machine does or does not run AVX and AVX2 code, and what to do.\n");
  printf("\n");
  printf("  --json            the facts, features, levels, the report's answers and the causes\n");
  printf("                    as JSON, for programs\n");
  printf("  --require NEED    exit 0 when NEED is usable here (claimed by CPUID, enabled by\n");
  printf("                    the OS and running), 1 with the reason on standard error when\n");
  printf("                    not; NEED is x86-64-v1 to x86-64-v4, or features such as avx2,fma\n");
  printf("  --help            this text\n");
  printf("  --version         the version\n");
  printf("\n");
  printf("Exit status: 0; 1 when --require is not met; 2 for a bad option; 3 when the\n");
  printf("output cannot be written.\n");
}

// The features a requirement names, into wanted[]; false (with a message) when a name
// is neither a level nor a feature.
bool parse_requirement(const char* requirement, bool wanted[feature_count]) {
  for (int level = 1; level <= 4; ++level) {
    if (strcmp(requirement, level_name(level)) == 0) {
      for (int which = 0; which < feature_count; ++which) {
        wanted[which] = feature_level(which) <= level;
      }
      return true;
    }
  }
  char name[64];
  const char* at = requirement;
  while (true) {
    const size_t length = strcspn(at, ",");
    if (length == 0 || length >= sizeof name) {
      fprintf(stderr, "avx_explain: --require: empty or overlong name in '%s'\n", requirement);
      return false;
    }
    memcpy(name, at, length);
    name[length] = '\0';
    const int which = feature_by_name(name);
    if (which < 0) {
      fprintf(stderr,
              "avx_explain: --require: '%s' is neither a level (x86-64-v1 to x86-64-v4) nor a "
              "feature (avx2, fma, sse4.2 ...; avx_explain lists them all)\n",
              name);
      return false;
    }
    wanted[which] = true;
    if (at[length] == '\0') {
      return true;
    }
    at += length + 1;
  }
}

const char* why_missing(const feature_fact& fact) {
  if (!fact.claimed) {
    return "not claimed by CPUID";
  }
  if (fact.enabled == 0) {
    return "its register state not enabled by the OS";
  }
  return "refused when run";
}

int check_requirement(const char* requirement, const bool wanted[feature_count],
                      const explain_facts& facts, const cause_list& causes) {
  bool met = true;
  for (int which = 0; which < feature_count; ++which) {
    const feature_fact& fact = facts.features[which];
    if (wanted[which] && (!fact.claimed || fact.enabled == 0 || fact.runs == 0)) {
      if (met) {
        fprintf(stderr, "avx_explain: %s is not usable here:\n", requirement);
      }
      fprintf(stderr, "avx_explain:   %s: %s\n", feature_name(which), why_missing(fact));
      met = false;
    }
  }
  if (met) {
    return 0;
  }
  for (size_t i = 0; i < causes.count; ++i) {
    fprintf(stderr, "avx_explain: [%s] %s\n", causes.causes[i].id, causes.causes[i].why);
    fprintf(stderr, "avx_explain:   next: %s\n", causes.causes[i].next);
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
  bool json = false;
  const char* requirement = nullptr;
  bool wanted[feature_count] = {};
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--json") == 0) {
      json = true;
    } else if (strcmp(argv[i], "--require") == 0 || strncmp(argv[i], "--require=", 10) == 0) {
      const char* named = argv[i][9] == '=' ? argv[i] + 10 : (i + 1 < argc ? argv[++i] : nullptr);
      if (named == nullptr || requirement != nullptr) {
        fprintf(stderr, "avx_explain: --require takes one level or list of features\n");
        return status_usage;
      }
      requirement = named;
      if (!parse_requirement(named, wanted)) {
        return status_usage;
      }
    } else if (strcmp(argv[i], "--help") == 0) {
      print_help();
      return finish_output();
    } else if (strcmp(argv[i], "--version") == 0) {
      printf("avx_explain %s\n", AVX_REPORT_VERSION_STRING);
      return finish_output();
    } else {
      fprintf(stderr, "avx_explain: unknown option '%s' (avx_explain --help lists them)\n",
              argv[i]);
      return status_usage;
    }
  }

  setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  probe_answers runs;
  for (int which = 0; which < feature_count; ++which) {
    runs[which] = run_probe(which);
  }
  const explain_facts facts = gather_facts(runs, read_os_facts());
  cause_list causes;
  find_causes(facts, causes);
  if (json) {
    print_json(facts, causes);
  } else if (requirement == nullptr) {
    print_text(facts, causes);
  }
  const int written = finish_output();
  if (written != 0) {
    return written;
  }
  return requirement != nullptr ? check_requirement(requirement, wanted, facts, causes) : 0;
}
