// What the user asks about: --require's levels and features as people
// spell them, or, without it, the question avx_explain answers by default
// (can this machine run AVX and AVX2 code, that is, x86-64-v3).
#pragma once

#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"

struct need {
  bool required = false;  // --require was given
  std::string text;       // its argument, as given
  // The highest level named (0 when only features are), and every feature
  // asked for, the levels' included.
  int level = 0;
  bool wanted[avx_report::feature_count] = {};
  // Wanted through a -march name only, and of those that fail no -march
  // requirement (compilers never emit them on their own): shown, not held.
  bool informative[avx_report::feature_count] = {};
  // Which meaning a spelling with two was taken in: each once, with how
  // often its spelling was given where that was more than once.
  std::vector<std::string> notes;
};

// x86-64-v3: the features of levels 1 to 3.
need default_need();

// Parses --require's argument: levels (x86-64-v3, x86_64_v3, v3), GCC's
// -march names (haswell, znver3), and features in this project's, Linux's,
// GCC's or glibc's spelling, any case, joined by commas. false, with error
// set, when a name is empty or unknown.
bool parse_need(const char* argument, need& parsed, std::string& error);

// What a program's code or its fault needs, as a requirement: the
// features, and a level (0 for none) with its own.
need need_of_features(const std::string& text, const bool (&features)[avx_report::feature_count],
                      int level);
