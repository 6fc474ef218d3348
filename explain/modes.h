// What avx_explain does, by mode, once its command line is read and its
// output is open: each returns the exit status (see output/exit_status.h).
// file is --output's, or nullptr for the standard streams.
#pragma once

#include "explain/command_line/options.h"
#include "explain/output/output_file.h"

// This machine against what was asked (the default, --require, --format).
int explain_machine(const options& chosen, output_file* file);
// --binary: what a file's code uses against this machine.
int explain_binary(const options& chosen, output_file* file);
// --run: the program run, and what ended it.
int explain_run(const options& chosen, output_file* file);
// --as: a command run as another processor would, and what it was refused.
int explain_as(const options& chosen, output_file* file);
// --list's last part: the targets --as runs here, and those it refuses.
void print_emulated_targets();
