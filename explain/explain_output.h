// The explanation as text for people (the default) and as JSON for
// programs (--json), each line one formatted print to standard output.
#pragma once

#include "causes.h"
#include "facts.h"

void print_text(const explain_facts& facts, const cause_list& causes);
void print_json(const explain_facts& facts, const cause_list& causes);
