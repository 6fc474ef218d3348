// What the files of causes share: the context a cause is judged in, the
// conditions more than one kind of cause asks, and each kind's finders
// (the table in causes.cpp gives each its id, its summary and its place).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "explain/judgement/answer.h"

struct cause_context {
  const explain_answer& answer;
  const explain_facts& facts;
  // Features whose absence is a cause: the default need's, or those asked.
  bool lack_wanted[avx_report::feature_count];
  // Features whose misconfiguration is a cause: every one by default.
  bool any_wanted[avx_report::feature_count];
};

// Where its cause holds, fills found's level, why and next, and returns
// true.
using cause_finder = bool (*)(const cause_context& at, found_cause& found);

// The conditions of more than one kind (cause_conditions.cpp).
const feature_fact& fact_of(const cause_context& at, int feature);
// Withdrawn for an erratum: feature-withdrawn's, which no other cause
// explains otherwise.
bool withdrawn(const cause_context& at, int feature);
// A feature of leaf 7 that runs, hidden where CPUID's highest basic leaf
// is below 7.
bool hidden_by_limit(const cause_context& at, int feature);
// The OS causes' conditions: a claimed feature's state left off is theirs
// to explain.
bool xsave_off(const cause_context& at);
bool ymm_off(const cause_context& at);
bool zmm_off(const cause_context& at);
bool state_off_explained(const cause_context& at, int feature);
// The features wanted that pass the test, in the table's order.
std::vector<int> features_where(const bool (&wanted)[avx_report::feature_count],
                                const std::function<bool(int)>& test);
// The lowest level among the features, 5 where none has one.
int lowest_level(const std::vector<int>& features);

// What the environment changes (environment_causes.cpp).
bool find_override(const cause_context& at, found_cause& found);
bool find_tunables(const cause_context& at, found_cause& found);

// The OS's register state (register_state_causes.cpp).
bool find_xsave_off(const cause_context& at, found_cause& found);
bool find_ymm_off(const cause_context& at, found_cause& found);
bool find_zmm_off(const cause_context& at, found_cause& found);
bool find_amx_state_off(const cause_context& at, found_cause& found);
bool find_amx_permission(const cause_context& at, found_cause& found);

// What the platform's model of the processor gets wrong
// (platform_causes.cpp).
bool find_cpuid_limit(const cause_context& at, found_cause& found);
bool find_refused(const cause_context& at, found_cause& found);
bool find_unclaimed_runs(const cause_context& at, found_cause& found);

// What the VM's CPU model or the processor lacks, level by level
// (level_causes.cpp). The x86-64-v3 ones are a group: the first that holds
// is the one given.
bool find_vm_model_lacks_v1(const cause_context& at, found_cause& found);
bool find_processor_lacks_v1(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_v2(const cause_context& at, found_cause& found);
bool find_processor_lacks_v2(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_avx(const cause_context& at, found_cause& found);
bool find_processor_lacks_avx(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_avx2(const cause_context& at, found_cause& found);
bool find_processor_lacks_avx2(const cause_context& at, found_cause& found);
bool find_haswell_but_not_v3(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_v3(const cause_context& at, found_cause& found);
bool find_processor_lacks_v3(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_v4(const cause_context& at, found_cause& found);
bool find_processor_lacks_v4(const cause_context& at, found_cause& found);
bool find_vm_model_lacks_extension(const cause_context& at, found_cause& found);
bool find_processor_lacks_extension(const cause_context& at, found_cause& found);

// What the kernel shows of the processor (kernel_view_causes.cpp).
bool find_withdrawn(const cause_context& at, found_cause& found);
bool find_cpuinfo_differs(const cause_context& at, found_cause& found);

// How --run's program died (program_causes.cpp).
bool find_deliberate_trap(const cause_context& at, found_cause& found);
bool find_undefined_opcode(const cause_context& at, found_cause& found);
bool find_sigill_sent(const cause_context& at, found_cause& found);
