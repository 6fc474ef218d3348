// The kernel command line as the kernel reads it: which clearcpuid= it uses
// (the last), what each of its names and numbers clears, and whether a
// word turns off a register state the features need.
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_levels.h"
#include "os_facts.h"

struct clearcpuid_entry {
  std::string text;  // as written: "avx", "156"
  int feature;       // the table's feature it clears, or -1
  // For a number the table has no feature at: where it points ("CPUID leaf
  // 7 EBX bit 29", "a flag of Linux's own"); "" otherwise.
  std::string place;
};

struct clearcpuid_use {
  bool present = false;
  std::string word;      // the one the kernel reads: "clearcpuid=pku,avx"
  size_t instances = 0;  // how many clearcpuid= the command line has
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
