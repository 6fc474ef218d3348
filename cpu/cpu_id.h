// Direct questions to the processor: the CPUID and XCR0 probes, the Haswell
// check with its diagnostics, and the custom AVX and AVX2 checks.
#ifndef AVX_REPORT_CPU_CPU_ID_H
#define AVX_REPORT_CPU_CPU_ID_H

#include <atomic>

#include "processor.h"

namespace avx_report {

// CPUID leaf 1 ECX: FMA (12), MOVBE (22), OSXSAVE (27).
constexpr uint32_t fma_movbe_osxsave_mask = 0x8401000;
// CPUID leaf 7 subleaf 0 EBX: BMI1 (3), AVX2 (5), BMI2 (8).
constexpr uint32_t avx2_bmi12_mask = 0x128;
// CPUID leaf 0x80000001 ECX: LZCNT (5).
constexpr uint32_t lzcnt_bit = 0x20;
// CPUID leaf 1 ECX: OSXSAVE (27) and AVX (28).
constexpr uint32_t avx_osxsave_mask = 0x18000000;
// CPUID leaf 7 subleaf 0 EBX: AVX2 (5).
constexpr uint32_t avx2_bit = 0x20;
// XCR0: SSE state (1) and the upper halves of the YMM registers (2).
constexpr uint32_t xcr0_ymm_state = 6;

// The Haswell verdict of this process: -1 until the first
// haswell_features_available() call, then 0 or 1.
extern std::atomic<int> haswell_verdict;

// 1 when the operating system saves both the SSE and the YMM state.
// Call only after CPUID leaf 1 has reported OSXSAVE.
int check_xcr0_ymm();

// 1 when FMA, MOVBE, AVX2, BMI1, BMI2 and LZCNT are present and the OS saves
// the YMM state; otherwise prints "No <stage>" to standard output for the
// first stage that fails. Asks the processor on every call.
int check_haswell_features();

// check_haswell_features(), computed on the first call and kept in
// haswell_verdict; later calls print nothing and ask nothing.
// Threads: safe to call from several threads at once. Threads that race the
// very first call may each run the check (and each print its diagnostic);
// they all get the same verdict, and once one has stored it no thread runs
// the check again.
int haswell_features_available();

// Stand-alone checks; they print nothing, cache nothing and may be called
// from any thread.
int custom_avx_check();
int custom_avx2_check();

}  // namespace avx_report

#endif
