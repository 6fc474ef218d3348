// Where the answer is printed: standard output, or --output's file.
#pragma once

#include <cstdio>

FILE* answer_stream();
void set_answer_stream(FILE* stream);
