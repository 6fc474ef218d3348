// Why this machine does or does not run what was asked, and what to do: one
// table of causes, each with its stable id, what it means (for --list and
// the manual page), the condition on the answer and the words it gives.
#pragma once

#include <vector>

#include "answer.h"

struct cause_entry {
  cause_id which;
  const char* id;       // "os-disabled-ymm"; the program's interface, kept stable
  const char* summary;  // one line, for --list
};

// Every cause, in the table's order.
const std::vector<cause_entry>& cause_table();
const char* cause_name(cause_id which);

// The causes that hold for the answer's need, lowest level first (within a
// level, in the table's order); "all-good" alone when none does.
std::vector<found_cause> find_causes(const explain_answer& answer);
