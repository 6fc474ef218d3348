// Direct questions to the processor: the Haswell check with its
// diagnostics, and the custom AVX and AVX2 checks.
#ifndef AVX_REPORT_CPU_HASWELL_AND_CUSTOM_CHECKS_H
#define AVX_REPORT_CPU_HASWELL_AND_CUSTOM_CHECKS_H

namespace avx_report {

// 1 when the operating system saves both the SSE and the YMM state.
// Call only after CPUID leaf 1 has reported OSXSAVE.
int check_xcr0_ymm();

// The Haswell check's stages, in the order it asks them.
enum haswell_stage {
  haswell_stage_none = 0,               // every stage passes
  haswell_stage_fma_movbe_osxsave = 1,  // CPUID leaf 1 ECX: FMA, MOVBE, OSXSAVE
  haswell_stage_xcr0_ymm = 2,           // XCR0: the SSE and YMM states
  haswell_stage_avx2_bmi12 = 3,         // CPUID leaf 7 EBX: BMI1, AVX2, BMI2
  haswell_stage_lzcnt = 4               // CPUID leaf 0x80000001 ECX: LZCNT
};

// The first stage of the Haswell check that fails, or haswell_stage_none.
// Asks what check_haswell_features asks, in the same order, on every call;
// prints nothing.
int haswell_failing_stage();

// The name the diagnostic line gives a stage ("fma_movbe_osxsave_mask",
// "check_xcr0_ymm", "avx2_bmi12_mask", "LZCNT"); nullptr for
// haswell_stage_none and anything that is not a stage.
const char* haswell_stage_name(int stage);

// 1 when FMA, MOVBE, AVX2, BMI1, BMI2 and LZCNT are present and the OS saves
// the YMM state; otherwise prints "No <stage>" to the diagnostics stream
// (see diagnostics.h; nowhere by default) for the first stage that fails.
// Asks the processor on every call. It does not ask the AVX bit, F16C or
// POPCNT, which a build for -march=haswell or x86-64-v3 also needs: see
// x86_features.h for those.
int check_haswell_features();

// check_haswell_features(), computed on the first call and kept for the
// process; later calls print nothing and ask nothing.
// Threads: safe to call from several threads at once, and all get the same
// verdict. Threads that race the very first call may each run the check;
// the thread whose verdict is stored prints the diagnostic (after storing
// it), and once a verdict is stored no thread runs the check again. Not for a signal handler: the
// first call may print.
int haswell_features_available();

// Stand-alone checks; they print nothing, cache nothing and may be called
// from any thread.
int custom_avx_check();
int custom_avx2_check();

}  // namespace avx_report

#endif
