// Why this machine does or does not run what was asked, and what to do: one
// table of causes, each with its stable id, what it means (for --list and
// the manual page), what it takes to hold and the words it gives.
#pragma once

#include <vector>

#include "explain/judgement/answer.h"

// Every cause, in the table's order.
const std::vector<cause_entry>& cause_table();
// The cause given where no other holds.
const cause_entry& all_good();

// The causes that hold for the answer's need, lowest level first (within a
// level, in the table's order); all-good alone when none does.
std::vector<found_cause> find_causes(const explain_answer& answer);

// The whole answer: judged (judge), with its causes.
explain_answer judge_and_explain(const explain_facts& facts, const need& asked,
                                 const binary_report* binary = nullptr,
                                 const run_report* run = nullptr);
