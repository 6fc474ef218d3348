// What is known of the processor's line, from its vendor, family and model:
// one table of the lines, each with what it has (x86-64-v2, AVX, AVX2,
// AVX-512) and the words that say, true for that processor, why it lacks
// what it lacks (the generation it predates, or the line its maker left
// the features out of). Nothing is said where nothing is known.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "explain/machine/facts.h"

struct model_range {
  uint32_t first, last;
};

// What a processor without them is missing, by the first missing kind.
enum class lacking { long_mode, v2, avx, avx2, v3_other, avx512 };

struct processor_line {
  const char* vendor;  // as CPUID gives it: "GenuineIntel"
  uint32_t family;
  std::vector<model_range> models;  // empty: every model of the family
  const char* name;                 // "Sandy Bridge, Ivy Bridge"
  bool has_v2, has_avx, has_avx2, has_avx512;
  // Why a processor of the line lacks each, where the line does; nullptr
  // where nothing is said.
  const char* lacks_v2;
  const char* lacks_avx;
  const char* lacks_avx2;
  const char* lacks_avx512;
};

const std::vector<processor_line>& processor_lines();

// The processor's line, or nullptr where the table has none.
const processor_line* line_of(const explain_facts& facts);

// A sentence, or "" where the line tells nothing.
std::string processor_line_reason(const explain_facts& facts, lacking what);
