// Why this machine does or does not run AVX and AVX2 code, and what to do:
// a table of conditions on the facts, each with a stable id, a reason and
// a next step in plain words.
#pragma once

#include <cstddef>

#include "facts.h"

// The features a cause names, joined, fit names_length; its texts, with them,
// cause_text_length.
constexpr size_t names_length = 384;
constexpr size_t cause_text_length = 1024;
constexpr size_t max_causes = 16;

struct cause {
  const char* id;  // "all-good", "os-disabled-ymm" and the rest (see causes.cpp)
  char why[cause_text_length];
  char next[cause_text_length];
};

struct cause_list {
  size_t count;
  cause causes[max_causes];
};

// Every condition that holds, in the table's order, into list; "all-good"
// alone when none does.
void find_causes(const explain_facts& facts, cause_list& list);

// The features named, joined with ", " ("F16C, POPCNT").
void join_feature_names(const int* features, size_t count, char* out, size_t size);
