// The answer as text for people: every line at most 80 columns, each one
// formatted print to standard output.
#pragma once

#include "explain/judgement/answer.h"

constexpr size_t text_width = 80;

// all: every feature in its own row; by default the levels' do, and the
// other extensions are named in a few lines.
void print_text(const explain_answer& answer, bool all);
// The table of features with their spellings, the levels and the causes
// (--list).
void print_list();
