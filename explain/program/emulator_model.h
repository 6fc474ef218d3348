// The emulator --as runs programs in (QEMU's user-mode emulators, Debian's
// qemu-user) and the CPU model it emulates for a set of features: every
// feature of the table the model has or lacks said to it outright, and the
// model composed only of what the emulator implements, which it is asked.
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"

struct emulators {
  std::string for_64_bit;  // qemu-x86_64
  std::string for_32_bit;  // qemu-i386
};

// false, with error set (naming the package), where either is missing.
bool find_emulators(emulators& found, std::string& error);

struct emulated_model {
  std::string cpu;  // the emulators' -cpu argument
  // What the model was asked to have and the emulator does not implement,
  // in the table's order: those that ordinary code uses only once CPUID
  // says so are left out of the model (not_emulated); those that define a
  // level or a register file (x86-64-v1 to v4, AVX-512, AMX, APX) make the
  // model impossible (defining).
  std::vector<int> not_emulated;
  std::vector<int> defining;
};

// Asks the 64-bit emulator what it implements of the features (amd: CPUID
// names AMD as the vendor, else Intel; levels keep the emulator's generic
// model's own). false, with error set, where it cannot be asked at all.
bool compose_model(const emulators& with, const bool (&features)[avx_report::feature_count],
                   bool named_processor, bool amd, emulated_model& model, std::string& error);
