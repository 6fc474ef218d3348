// The conditions that more than one kind of cause asks.
#include <cstdio>

#include "cause_rules.h"
#include "cpu/baseline_build.h"

using namespace avx_report;

// Holds the shared tests that decide which cause may explain a feature, so that two causes do not
// claim the same one. They read the facts in the context and change nothing; state_off_explained
// builds on the three tests for state the OS left off.
const feature_fact& fact_of(const cause_context& at, int feature) {
  return at.facts.features[feature];
}

// Withdrawn for an erratum: feature-withdrawn's, which no other cause
// explains otherwise.
bool withdrawn(const cause_context& at, int feature) {
  return at.answer.withdrawn.feature[feature];
}

// Only leaf 7 features qualify: with a highest leaf of 4, an unclaimed AVX2 that runs is hidden,
// while FMA, in leaf 1, is not.
bool hidden_by_limit(const cause_context& at, int feature) {
  cpuid_bit where{};
  feature_cpuid_bit(feature, where);
  const feature_fact& fact = fact_of(at, feature);
  return where.leaf == 7 && at.facts.highest_basic_leaf < 7 && !fact.claimed && fact.runs == 1;
}

// The OS causes' conditions: a claimed feature's state left off is theirs
// to explain.
bool xsave_off(const cause_context& at) {
  return fact_of(at, feature_xsave).claimed && !at.facts.osxsave;
}

bool ymm_off(const cause_context& at) {
  return at.facts.osxsave && fact_of(at, feature_avx).claimed &&
         fact_of(at, feature_avx).enabled == 0;
}

bool zmm_off(const cause_context& at) {
  return at.facts.osxsave && fact_of(at, feature_avx512f).claimed &&
         fact_of(at, feature_avx512f).enabled == 0;
}

// Wider state depends on narrower, so each case adds to the one before.
bool state_off_explained(const cause_context& at, int feature) {
  switch (feature_state(feature)) {
    case state_osxsave:
      return xsave_off(at);
    case state_ymm:
      return xsave_off(at) || ymm_off(at);
    case state_zmm:
      return xsave_off(at) || ymm_off(at) || zmm_off(at);
    default:
      return false;
  }
}

std::vector<int> features_where(const bool (&wanted)[feature_count],
                                const std::function<bool(int)>& test) {
  std::vector<int> found;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (wanted[feature] && test(feature)) {
      found.push_back(feature);
    }
  }
  return found;
}

int lowest_level(const std::vector<int>& features) {
  // One above the highest level, and the result when no listed feature has a level: levels 4, 0
  // and 3 give 3, an empty list gives 5.
  int lowest = 5;
  for (const int feature : features) {
    const int level = feature_level(feature);
    lowest = level != 0 && level < lowest ? level : lowest;
  }
  return lowest;
}
