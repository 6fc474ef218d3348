// Everything avx_explain judges from, each fact from the processor (CPUID,
// XCR0, the probes), the environment or the OS: gathered once, then judged
// by answer.h and printed by text_output.h and json_output.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "avx_report/cpu/x86_features.h"
#include "os_facts.h"

struct feature_fact {
  bool claimed;  // CPUID
  int enabled;   // the OS enables its register state: 1, 0, or -1 when it needs none
  int runs;      // its probe: 1, 0, or -1 when no probe exists in this mode
};

struct override_fact {
  const char* variable;
  const char* value;  // nullptr when absent
  bool takes_effect;
};

constexpr size_t override_count = 10;

// What the report itself would answer, from the same libraries.
struct report_answers {
  int haswell;        // 1 or 0
  int haswell_stage;  // avx_report::haswell_stage
  int avx;            // the flag set, after the override variables
  int avx2;
  int custom_avx;
  int custom_avx2;
  // "complete" (with u and v), "failed" (refused) or "not run" (no AVX2 in
  // the flag set).
  const char* trial;
  int u, v;
};

struct explain_facts {
  char vendor[13];
  char brand[49];
  uint32_t signature;  // CPUID leaf 1 EAX
  uint32_t family, model, stepping;
  uint32_t highest_basic_leaf, highest_extended_leaf;
  bool hypervisor;
  char hypervisor_signature[13];  // "" without a hypervisor
  bool osxsave;
  bool xcr0_known;  // read only where OSXSAVE says XGETBV exists
  uint64_t xcr0;
  // XSAVEC (CPUID leaf 0xd subleaf 1 EAX bit 1), which glibc's loader saves
  // the vector registers with where XSAVE is masked.
  bool xsavec;
  // AVX10's version (CPUID leaf 0x24 EBX bits 0 to 7), 0 without AVX10.
  uint32_t avx10_version;
  bool program_is_64_bit;
  feature_fact features[avx_report::feature_count];
  override_fact overrides[override_count];
  os_facts os;
  report_answers report;
};

// The probes' answers, one per avx_report::x86_feature (see probes.h).
using probe_answers = int[avx_report::feature_count];

// Gathers every fact but the probes' and the OS's, which are given: the
// tests give them, the program runs the probes and reads the OS. The trial
// runs the kernel under the guard when the flag set says AVX2.
explain_facts gather_facts(const probe_answers& runs, const os_facts& os);

// This machine's facts: its OS's read, every probe run (this_machine.cpp).
explain_facts read_machine_facts();

// Claimed, and its state enabled where it has one.
inline bool usable(const feature_fact& fact) { return fact.claimed && fact.enabled != 0; }
// What a program's instruction of it finds here: not usable, or refused
// when run.
inline bool missing_here(const feature_fact& fact) { return !usable(fact) || fact.runs == 0; }
