// Which features the kernel or the processor's microcode has withdrawn
// here for an erratum of errata.h, judged from what the kernel publishes:
// its /proc/cpuinfo against CPUID, its vulnerabilities files and command
// line, and, on bare metal, a probe that runs what CPUID no longer claims.
#pragma once

#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "cpuinfo_view.h"
#include "errata.h"
#include "explain/machine/facts.h"
#include "kernel_command_line.h"
#include "platform.h"

struct withdrawn_feature {
  int feature;
  const erratum* why;
  bool still_claimed;  // CPUID claims it all the same (a hypervisor's guest)
  // What shows it, one or more of: /proc/cpuinfo lacks the flag CPUID
  // claims; the kernel's vulnerabilities file says so (tsx_async_abort);
  // the command line's word turned it off (tsx=off) and the instruction
  // runs; on bare metal, CPUID no longer claims what runs.
  bool cpuinfo_lacks;
  bool kernel_says;
  bool word_turns_off;
  bool runs_on_bare_metal;
};

struct withdrawals {
  std::vector<withdrawn_feature> found;          // in the feature table's order
  bool feature[avx_report::feature_count] = {};  // withdrawn, by feature
};

// Nothing is withdrawn where /proc/cpuinfo shows the flag, where
// clearcpuid= clears it (the user's doing, which proc-cpuinfo-differs
// names), or where the kernel's files describe another processor.
withdrawals find_withdrawals(const explain_facts& facts, const cpuinfo_view& cpuinfo,
                             const clearcpuid_use& clearcpuid, const platform& where);
