// Judging the facts: each view, then the levels.
#include "answer.h"

#include "cpu/baseline_build.h"
#include "explain/words/printable.h"

using namespace avx_report;

namespace {

// Reads the facts and the loader's masks out of answer, so judge must have filled in both first.
// The two verdicts are separate: a feature that is only masked makes the level unsupported but
// leaves runs true.
level_answer judge_level(const explain_answer& answer, int level) {
  level_answer judged;
  judged.runs = true;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (!feature_in_level(feature, level)) {
      continue;
    }
    const feature_fact& fact = answer.facts.features[feature];
    if (!usable(fact) || answer.loader.masked[feature]) {
      judged.missing.push_back(feature);
    }
    // Only a zero counts against the level; any other value of runs leaves the verdict standing.
    if (fact.runs == 0) {
      judged.runs = false;
    }
  }
  judged.supported = judged.missing.empty();
  return judged;
}

// One pass is enough because the levels nest. A missing level 3 feature lowers highest to 2; a
// missing level 4 feature after it no longer matters, while a missing level 1 feature still takes
// it to 0.
int highest_allowed(const explain_facts& facts) {
  int highest = 4;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (feature_in_level(feature, highest) && !usable(facts.features[feature])) {
      highest = feature_level(feature) - 1;
    }
  }
  return highest;
}

}  // namespace

// The order matters: the platform feeds the cpuinfo comparison, both feed the withdrawals together
// with clearcpuid, and the levels need the loader's masks. binary and run are kept as pointers, so
// the reports must outlive the answer.
explain_answer judge(const explain_facts& facts, const need& asked, const binary_report* binary,
                     const run_report* run) {
  explain_answer answer;
  answer.facts = facts;
  answer.asked = asked;
  answer.binary = binary;
  answer.run = run;
  answer.where = identify_platform(facts);
  if (facts.os.has_glibc_loader && facts.os.glibc_tunables_set) {
    answer.loader = read_loader_masks(facts.os.glibc_tunables, facts.xsavec);
  }
  answer.clearcpuid = read_clearcpuid(facts.os);
  answer.cpuinfo = compare_cpuinfo(facts, answer.where.cpuinfo_foreign);
  answer.withdrawn = find_withdrawals(facts, answer.cpuinfo, answer.clearcpuid, answer.where);
  // levels is indexed by the level itself, so entry 0 keeps its defaults.
  for (int level = 1; level <= 4; ++level) {
    answer.levels[level] = judge_level(answer, level);
  }
  answer.highest_allowed = highest_allowed(facts);
  return answer;
}

bool feature_missing(const explain_answer& answer, int feature) {
  const feature_fact& fact = answer.facts.features[feature];
  return !fact.claimed || fact.enabled == 0 || fact.runs == 0 || answer.withdrawn.feature[feature];
}

// A mask counts only for features of the level asked for. With AVX2 masked, --require v3 is not
// met, while --require avx2 alone can be.
bool stands_in_the_way(const explain_answer& answer, int feature) {
  const need& asked = answer.asked;
  return asked.wanted[feature] && !asked.informative[feature] &&
         (feature_missing(answer, feature) ||
          (answer.loader.masked[feature] && feature_in_level(feature, asked.level)));
}

// The first reason that fits wins. Withdrawals go first because a withdrawn feature may also be
// unclaimed, and the plain "not claimed" would hide why.
std::string why_missing(const explain_answer& answer, int feature) {
  const feature_fact& fact = answer.facts.features[feature];
  for (const withdrawn_feature& withdrawn : answer.withdrawn.found) {
    if (withdrawn.feature == feature) {
      return std::string("withdrawn for ") + withdrawn.why->name +
             (withdrawn.still_claimed ? ", though CPUID still claims it"
                                      : ", and no longer claimed by CPUID");
    }
  }
  if (!fact.claimed) {
    return "not claimed by CPUID";
  }
  if (fact.enabled == 0) {
    return "its register state not enabled by the OS";
  }
  if (fact.runs == 0) {
    return "refused when run";
  }
  // Reached when no other reason fits, so it holds only for a feature that stands_in_the_way has
  // picked out.
  return "masked for the loader by GLIBC_TUNABLES (glibc.cpu.hwcaps=" +
         printable_in_part(answer.loader.value, 40) + ")";
}
