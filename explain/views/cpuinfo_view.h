// The kernel's view beside the processor's: the flags of /proc/cpuinfo
// against what CPUID claims and XCR0 enables, for the features that have a
// flag. Scripts and exporters read the former; programs ask the latter.
#pragma once

#include <vector>

#include "explain/machine/facts.h"

struct cpuinfo_view {
  enum class state {
    not_read,  // no /proc/cpuinfo (not Linux, or unreadable)
    foreign,   // it describes another processor (a user-mode emulator's host)
    agrees,
    differs
  };
  state seen = state::not_read;
  std::vector<int> hidden;          // usable here, yet absent from /proc/cpuinfo
  std::vector<int> shown_unusable;  // in /proc/cpuinfo, yet not usable here
};

// foreign_processor: the platform found /proc/cpuinfo to be another
// processor.s (platform.h).
cpuinfo_view compare_cpuinfo(const explain_facts& facts, bool foreign_processor);
