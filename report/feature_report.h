// The feature report: one line for each way of judging the processor.
#pragma once

// Prints the Haswell verdict, the flag set's AVX and AVX2 answers and the two
// custom checks, in that order, to standard output.
void print_feature_report();
