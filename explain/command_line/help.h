// avx_explain --help: a summary of the options, on the answer's stream.
#pragma once

void print_help();
