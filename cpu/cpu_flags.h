// The CPU flag set: one bit set of detected features, detected once per
// process on first use and trimmed by LIBYUV_DISABLE_* environment variables.
#pragma once

#include "processor.h"

constexpr int CPU_FLAGS_UNSET = 0x1;  // detection has not run; never a feature
constexpr int CPU_HAS_NEON = 0x4;     // only from scan_cpuinfo_for_neon
constexpr int CPU_HAS_X86 = 0x10;
constexpr int CPU_HAS_SSE2 = 0x20;
constexpr int CPU_HAS_SSSE3 = 0x40;
constexpr int CPU_HAS_SSE41 = 0x80;
constexpr int CPU_HAS_SSE42 = 0x100;
constexpr int CPU_HAS_AVX = 0x200;
constexpr int CPU_HAS_AVX2 = 0x400;
constexpr int CPU_HAS_ERMS = 0x800;
constexpr int CPU_HAS_FMA3 = 0x1000;

// The flag word: CPU_FLAGS_UNSET until the first detection.
extern int cpu_flags;

// Detects afresh, prints "Maximum leaf: %d", stores the word and returns it.
int detect_cpu_flags();

// The flag word ANDed with mask, detecting first if nothing was detected yet.
int has_cpu_flag(int mask);

// Detects afresh and keeps only the features in keep_mask.
void restrict_cpu_flags(int keep_mask);

// True when the variable is present and its value does not begin with '0'.
bool env_flag_set(const char* name);

// CPU_HAS_NEON when a "Features" line of a cpuinfo-style file lists neon.
int scan_cpuinfo_for_neon(const char* path);
