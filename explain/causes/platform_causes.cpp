// Where the platform's model of the processor is not the processor's: CPUID
// held below a leaf, features claimed yet refused, or running unclaimed.
#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/words/feature_names.h"
#include "hypervisor_remedies.h"

using namespace avx_report;

bool find_cpuid_limit(const cause_context& at, found_cause& found) {
  const std::vector<int> hidden =
      features_where(at.any_wanted, [&](int feature) { return hidden_by_limit(at, feature); });
  if (hidden.empty()) {
    return false;
  }
  found.level = lowest_level(hidden);
  found.why = "CPUID's highest basic leaf is " + std::to_string(at.facts.highest_basic_leaf) +
              ", below leaf 7, which holds " + listed_names(hidden) +
              ": nothing that asks CPUID sees them, yet their code runs here.";
  found.next = cpuid_limit_fix(at.answer.where);
  return true;
}

bool find_refused(const cause_context& at, found_cause& found) {
  const std::vector<int> refused = features_where(at.any_wanted, [&](int feature) {
    return usable(fact_of(at, feature)) && fact_of(at, feature).runs == 0 &&
           !withdrawn(at, feature);
  });
  if (refused.empty()) {
    return false;
  }
  const std::string names = joined_names(refused);
  found.level = lowest_level(refused);
  found.why = "CPUID claims " + names +
              " and the OS enables it, yet the instruction is refused or answers wrongly: an "
              "emulator or hypervisor whose CPU model promises more than it implements, or a "
              "processor's erratum.";
  found.next =
      "Do not trust CPUID on this machine: give it a CPU model its emulator or "
      "hypervisor implements in full, or builds that do not use " +
      names + ".";
  return true;
}

// By default only for the levels' features: many a hypervisor hides an
// extension its host's processor runs anyway (MOVDIRI, MONITORX), which no
// program that asks CPUID is the worse for.
bool find_unclaimed_runs(const cause_context& at, found_cause& found) {
  const std::vector<int> running = features_where(at.any_wanted, [&](int feature) {
    return !fact_of(at, feature).claimed && fact_of(at, feature).runs == 1 &&
           (at.answer.asked.required || feature_level(feature) != 0) && !withdrawn(at, feature);
  });
  if (running.empty()) {
    return false;
  }
  found.level = lowest_level(running);
  const bool one = running.size() == 1;
  found.why = listed_names(running) + (one ? " runs" : " run") +
              " here although CPUID does not claim " + (one ? "it" : "them") +
              ": a program that asks CPUID will not use " + (one ? "it." : "them.");
  found.next =
      "Code built for it runs; programs that choose their code by CPUID take their "
      "slower path until CPUID claims it.";
  return true;
}
