// The errata for which the kernel or the processor's microcode withdraws a
// feature the processor has: one table, by vendor, family and model, with
// what is wrong and what to use instead. Whether it happened here is read
// from what the kernel publishes (withdrawals.h).
#pragma once

#include <cstdint>
#include <vector>

#include "processor_lines.h"

// What the kernel publishes of the withdrawal, beside the two signs every
// erratum has: /proc/cpuinfo lacks the flag CPUID claims, or, on bare metal,
// CPUID's bit is gone while the instruction runs.
enum class withdrawal_signs {
  cpuid_view,   // nothing more (RDSEED on Zen 5)
  tsx_control,  // tsx_async_abort's "TSX disabled", and the command line's tsx=
};

struct erratum {
  const char* vendor;  // as CPUID gives it: "AuthenticAMD"
  uint32_t family;
  std::vector<model_range> models;
  // What it withdraws; the first has the probe that shows its instructions
  // still run.
  std::vector<int> features;
  withdrawal_signs signs;
  const char* name;  // "AMD-SB-7055"
  // The rest are words for the cause: what is wrong, what programs that
  // ask CPUID do where it still claims the feature, what runs where it no
  // longer does, and what to do.
  const char* what;
  const char* if_claimed;
  const char* if_unclaimed;
  const char* instead;
};

const std::vector<erratum>& errata();

// The erratum that withdraws the feature from this processor, or nullptr.
const erratum* erratum_withdrawing(const char* vendor, uint32_t family, uint32_t model,
                                   int feature);
