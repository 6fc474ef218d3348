// Where the answer is printed (standard output, standard error for --run,
// or --output's file), and its end: everything printed reaches its reader,
// or the reason it did not is named.
#pragma once

#include <cstdio>

#include "output_file.h"

FILE* answer_stream();
void set_answer_stream(FILE* stream);

// Commits --output's file, or flushes standard output where file is
// nullptr: 0, or status_write_error with the reason on standard error.
int finish_output(output_file* file);
