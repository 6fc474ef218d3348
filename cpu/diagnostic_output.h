// How the detection code prints a diagnostic line. Private to the cpu
// library; programs choose the stream with set_diagnostics_stream.
#ifndef AVX_REPORT_CPU_DIAGNOSTIC_OUTPUT_H
#define AVX_REPORT_CPU_DIAGNOSTIC_OUTPUT_H

namespace avx_report {

// One formatted print to the diagnostics stream, or nothing when none is set.
void print_diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace avx_report

#endif
