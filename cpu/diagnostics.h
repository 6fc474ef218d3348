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
// value) sends them nowhere. The library keeps the pointer: close the
// stream only after a later call has replaced it (nullptr will do), and
// not while another thread may detect. May be called from any thread.
void set_diagnostics_stream(FILE* stream);

// The same, for callers without a FILE*: each line (with its "\n") goes to
// sink(line, user) on the detecting thread, in place of any stream; a null
// sink sends them nowhere. The sink may call the library: what it asks is
// answered, and any diagnostic its own call would print is left out rather
// than delivered into the sink again.
typedef void (*diagnostics_sink)(const char* line, void* user);
void set_diagnostics_callback(diagnostics_sink sink, void* user);

}  // namespace avx_report

#endif
