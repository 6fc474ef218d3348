// The one model of avx_explain's answer, which the text and the JSON both
// print: the facts, what was asked, and everything judged from them (the
// platform, the loader's and the kernel's views, the levels, the causes).
#pragma once

#include <string>
#include <vector>

#include "cpuinfo_view.h"
#include "facts.h"
#include "kernel_words.h"
#include "loader_tunables.h"
#include "need.h"
#include "platforms.h"
#include "program_report.h"
#include "withdrawals.h"

// The causes, by their stable ids (causes.cpp holds the table).
enum cause_id {
  cause_all_good,
  cause_override_set,
  cause_glibc_tunables_mask,
  cause_os_disabled_xsave,
  cause_os_disabled_ymm,
  cause_os_disabled_zmm,
  cause_cpuid_limited,
  cause_vm_model_lacks_v1,
  cause_processor_lacks_v1,
  cause_vm_model_lacks_v2,
  cause_processor_lacks_v2,
  cause_vm_model_lacks_avx,
  cause_processor_lacks_avx,
  cause_vm_model_lacks_avx2,
  cause_processor_lacks_avx2,
  cause_haswell_but_not_v3,
  cause_vm_model_lacks_v3,
  cause_processor_lacks_v3,
  cause_vm_model_lacks_v4,
  cause_processor_lacks_v4,
  cause_vm_model_lacks_extension,
  cause_processor_lacks_extension,
  cause_feature_withdrawn,
  cause_os_disabled_amx,
  cause_amx_needs_permission,
  cause_deliberate_trap,
  cause_undefined_opcode,
  cause_sigill_sent,
  cause_claimed_but_refused,
  cause_runs_but_not_claimed,
  cause_proc_cpuinfo_differs,
  cause_count
};

struct found_cause {
  cause_id which;
  int level;  // the lowest level it concerns, for the order: 0 first, 5 for none
  std::string why;
  std::string next;
};

struct level_answer {
  // As the loader judges it: every feature of this level and those below
  // claimed, enabled and not masked by GLIBC_TUNABLES.
  bool supported = false;
  // Every probe of this level and those below that exists here ran.
  bool runs = false;
  std::vector<int> missing;  // what keeps it from being supported, in table order
};

struct explain_answer {
  explain_facts facts;
  need asked;
  platform where;
  loader_masks loader;
  clearcpuid_use clearcpuid;
  cpuinfo_view cpuinfo;
  withdrawals withdrawn;
  level_answer levels[5];  // x86-64-v1 to v4 at 1 to 4
  // The highest level the processor and the OS allow (the loader's masks
  // aside), 0 when not even x86-64-v1.
  int highest_allowed = 0;
  std::vector<found_cause> causes;
  // What --binary found of a file, and how --run's program ended; nullptr
  // where they were not asked.
  const binary_report* binary = nullptr;
  const run_report* run = nullptr;
};

explain_answer judge(const explain_facts& facts, const need& asked,
                     const binary_report* binary = nullptr, const run_report* run = nullptr);

// A feature stands between a program and the level or feature asked for:
// not claimed, its state not enabled, refused when run, or withdrawn for
// an erratum.
bool feature_missing(const explain_answer& answer, int feature);

// A feature keeps what was asked from being met here: wanted (not only
// through a -march name) and missing, or, for a level, masked for the
// loader, whose question a level is. The need is met when none does.
bool stands_in_the_way(const explain_answer& answer, int feature);

// Why a feature that stands in the way does: "not claimed by CPUID", ...
std::string why_missing(const explain_answer& answer, int feature);

// "F16C, POPCNT" and "F16C and POPCNT".
std::string joined_names(const std::vector<int>& features);
std::string listed_names(const std::vector<int>& features);
