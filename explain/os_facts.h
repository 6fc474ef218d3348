// What the operating system says about the processor's state, beside CPUID
// and XCR0: the kernel command-line words that change the answers, and the
// kernel's gather-data-sampling mitigation. One file per platform:
// os_facts_linux.cpp reads /proc/cmdline and sysfs, os_facts_windows.cpp
// has nothing of the kind to read.
#pragma once

#include <cstddef>

constexpr size_t os_fact_words = 8;
constexpr size_t os_fact_length = 128;

struct os_facts {
  // The platform has a kernel command line to read (Linux).
  bool has_command_line;
  bool command_line_readable;
  // The words that change these answers: noxsave, clearcpuid=...,
  // gather_data_sampling=..., mitigations=...
  size_t word_count;
  char words[os_fact_words][os_fact_length];
  // The first line of .../vulnerabilities/gather_data_sampling; "" when the
  // file is absent or unreadable, which gds_state_known says.
  bool gds_state_known;
  char gds_state[os_fact_length];
  // "Linux", "Windows".
  const char* system;
};

// Reads them; a file that is absent or unreadable is a fact, not an error.
os_facts read_os_facts();

// Finds the words among a command line's (for read_os_facts and its tests).
void keep_relevant_words(const char* command_line, os_facts& facts);
