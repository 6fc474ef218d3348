// What --binary and --run say as text: the file's needs within 80 columns
// on the answer's stream; the run's diagnosis, a line each beginning
// "avx_explain: ", on standard error or --output's file.
#pragma once

#include <cstdio>

#include "explain/judgement/answer.h"

void print_binary_text(const explain_answer& answer);
void print_run_text(FILE* out, const explain_answer& answer);
