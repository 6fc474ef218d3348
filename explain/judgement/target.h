// What --as runs a command as: a level in any spelling --require takes
// (x86-64-v2, x86_64_v2, v2), or a GCC -march name of a processor with long
// mode (nehalem, haswell, znver1), each as the features it has.
#pragma once

#include <string>

#include "avx_report/cpu/x86_features.h"

struct target {
  std::string name;  // as given
  // "x86-64-v2", or the -march name as GCC spells it
  std::string spelled;
  int level = 0;  // 1 to 4 where a level was named
  bool features[avx_report::feature_count] = {};
  // The -march name is AMD's: CPUID then says AuthenticAMD.
  bool amd = false;
};

// false, with error set, for a name that is neither (with the nearest names
// it might mean) or a processor without long mode.
bool parse_target(const std::string& name, target& parsed, std::string& error);
