/*
 * Reduces the level table to one number, and sends a finished text to the answer's stream line by
 * line.
 */
#include "machine_formats.h"

#include <cstdio>

#include "cpu/baseline_build.h"
#include "output_stream.h"

int highest_supported_level(const explain_answer& answer) {
  int highest = 0;
  // Stops at the first gap: levels 1, 2 and 4 without 3 give 2.
  for (int level = 1; level <= 4 && answer.levels[level].supported; ++level) {
    highest = level;
  }
  return highest;
}

void print_lines_of(const std::string& text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end;
    fprintf(answer_stream(), "%.*s\n", static_cast<int>(end - start), text.c_str() + start);
    start = end + 1;
  }
}
