// Where the detection code's diagnostic lines go: the flag set's
// "Maximum leaf: N" and the Haswell check's "No <stage>". Nowhere, unless
// the program asks: a library must not write into its host's output.
#ifndef AVX_REPORT_CPU_DIAGNOSTICS_H
#define AVX_REPORT_CPU_DIAGNOSTICS_H

#include <stdio.h>

namespace avx_report {

// From now on, each diagnostic line is one formatted print to stream, made
// at the moment detection computes it, so on a stream the program writes
// too the lines come out in call order with its own. nullptr (the start
// value) sends them nowhere. The stream must stay open for as long as any
// thread may detect. May be called from any thread.
void set_diagnostics_stream(FILE* stream);

}  // namespace avx_report

#endif
