// The answer as JSON for programs (--json). The keys and cause ids are the
// program's interface: documented in avx_explain(1) and kept stable; new
// keys are added beside them.
#pragma once

#include <string>

#include "explain/judgement/answer.h"

// The whole document, valid UTF-8 whatever the values hold.
std::string answer_json(const explain_answer& answer);
// It, a formatted print per line.
void print_json(const explain_answer& answer);
