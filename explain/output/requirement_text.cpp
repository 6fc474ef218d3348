/*
 * Turns a judged --require answer into an exit status and the reasons for it. One pass over the
 * features settles the verdict and names each one in the way; only after a failure do the
 * informative features and the causes follow.
 */
#include "requirement_text.h"

#include <cstdio>

#include "cpu/baseline_build.h"
#include "exit_status.h"
#include "explain/causes/causes.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"

using namespace avx_report;

int print_requirement_verdict(const explain_answer& answer) {
  bool met = true;
  for (int which = 0; which < feature_count; ++which) {
    if (!stands_in_the_way(answer, which)) {
      continue;
    }
    // While met still holds, no heading has been printed, so it comes out once and only on
    // failure.
    if (met) {
      fprintf(stderr, "avx_explain: %s is not usable here:\n",
              quoted_in_part(answer.asked.text).c_str());
    }
    fprintf(stderr, "avx_explain:   %s: %s\n", name_and_flag(which).c_str(),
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
              name_and_flag(which).c_str(), why_missing(answer, which).c_str());
    }
  }
  for (const found_cause& found : answer.causes) {
    // Recognised by address: found.cause has to point at the very entry all_good() returns, not at
    // a copy.
    if (found.cause == &all_good()) {
      continue;
    }
    fprintf(stderr, "avx_explain: [%s] %s\n", found.cause->id, found.why.c_str());
    fprintf(stderr, "avx_explain:   next: %s\n", found.next.c_str());
  }
  return status_not_met;
}
