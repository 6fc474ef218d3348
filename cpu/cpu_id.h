// Direct questions to the processor: the Haswell check with its
// diagnostics, and the custom AVX and AVX2 checks.
#ifndef AVX_REPORT_CPU_CPU_ID_H
#define AVX_REPORT_CPU_CPU_ID_H

namespace avx_report {

// 1 when the operating system saves both the SSE and the YMM state.
// Call only after CPUID leaf 1 has reported OSXSAVE.
int check_xcr0_ymm();

// 1 when FMA, MOVBE, AVX2, BMI1, BMI2 and LZCNT are present and the OS saves
// the YMM state; otherwise prints "No <stage>" to the diagnostics stream
// (see diagnostics.h; nowhere by default) for the first stage that fails.
// Asks the processor on every call.
int check_haswell_features();

// check_haswell_features(), computed on the first call and kept for the
// process; later calls print nothing and ask nothing.
// Threads: safe to call from several threads at once, and all get the same
// verdict. Threads that race the very first call may each run the check
// (and each print its diagnostic); once a verdict is stored no thread runs
// the check again. Not for a signal handler: the first call may print.
int haswell_features_available();

// Stand-alone checks; they print nothing, cache nothing and may be called
// from any thread.
int custom_avx_check();
int custom_avx2_check();

}  // namespace avx_report

#endif
