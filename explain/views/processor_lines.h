// What is known of the processor's line, from its vendor, family, model and
// brand: why a processor on bare metal lacks the features of a level, in
// words true for that processor (the generation it predates, or the line
// its maker left the features out of). Nothing is said where nothing is
// known.
#pragma once

#include <string>

#include "facts.h"

// What a processor without them is missing, by the first missing kind.
enum class lacking { long_mode, v2, avx, avx2, v3_other, avx512 };

// A sentence, or "" where the line tells nothing.
std::string processor_line_reason(const explain_facts& facts, lacking what);
