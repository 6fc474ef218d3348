// The one model of avx_explain's answer, which the text and the JSON both
// print: the facts, what was asked, and everything judged from them (the
// platform, the loader's and the kernel's views, the levels), and the
// causes, which explain/causes/ finds in the rest.
#pragma once

#include <string>
#include <vector>

#include "explain/machine/facts.h"
#include "explain/program/program_findings.h"
#include "explain/views/cpuinfo_view.h"
#include "explain/views/kernel_command_line.h"
#include "explain/views/loader_tunables.h"
#include "explain/views/platform.h"
#include "explain/views/withdrawals.h"
#include "requirement.h"

// A cause, by its stable id, and what it means; explain/causes/ holds them
// all, each with what it takes to hold and its words.
struct cause_entry {
  const char* id;       // "os-disabled-ymm"; the program's interface, kept stable
  const char* summary;  // one line, for --list
};

// A cause that holds, in words for this machine.
struct found_cause {
  const cause_entry* cause;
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
  std::vector<found_cause> causes;  // empty until explain/causes/ finds them
  // What --binary found of a file, and how --run's program ended; nullptr
  // where they were not asked.
  const binary_report* binary = nullptr;
  const run_report* run = nullptr;
};

// Everything but the causes (judge_and_explain in explain/causes/ adds
// them).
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
