// The kernel command line as the kernel reads it: which clearcpuid= it uses
// (the last, up to its 127th character), what each of its names and
// numbers clears, and whether a word turns off a register state the
// features need.
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "explain/machine/os_facts.h"

struct clearcpuid_entry {
  std::string text;  // as written: "avx", "156", "+0156"
  int feature;       // the table's feature it clears, or -1
  // For a number the table has no feature at: where it points ("CPUID leaf
  // 7 EBX bit 29", "a flag of Linux's own"), or that it clears nothing (a
  // number beyond the kernel's flags, or too large to be one); "" otherwise.
  std::string place;
  bool number;  // the kernel reads it as a number, not as a flag's name
};

// The kernel reads this much of the value (its buffer holds 128 bytes).
constexpr size_t clearcpuid_read_length = 127;

struct clearcpuid_use {
  bool present = false;
  std::string word;      // the one the kernel reads: "clearcpuid=pku,avx"
  size_t instances = 0;  // how many clearcpuid= the command line has
  bool cut = false;      // its value is longer than the kernel reads
  // Those of the part the kernel reads, empty ones left out.
  std::vector<clearcpuid_entry> entries;
};

clearcpuid_use read_clearcpuid(const os_facts& os);

// Whether the clearcpuid= in use clears the feature.
bool clears(const clearcpuid_use& use, int feature);
// Whether it clears a feature whose clearing makes the kernel leave the
// state off: XSAVE for every state; AVX for YMM and ZMM; AVX512F for ZMM.
bool clears_state(const clearcpuid_use& use, avx_report::x86_state state);
// The entries that clear the state, joined ("avx", "156 (AVX)").
std::string entries_clearing_state(const clearcpuid_use& use, avx_report::x86_state state);

// A word of the command line that begins with prefix, or "": the last one
// when last is true, else the first.
std::string command_line_word(const os_facts& os, const char* prefix, bool last);
bool command_line_has(const os_facts& os, const char* word);
