// The conversion trial: proves AVX2 by running the AVX2 kernel on the first
// two rows of a zeroed full-HD ARGB frame.
#pragma once

// When the CPU flag set reports AVX2, converts rows 0 and 1 and prints the
// first U and V samples (128 and 128 for the zeroed frame). Prints nothing
// otherwise.
void run_conversion_trial();
