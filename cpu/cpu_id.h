// Direct questions to the processor: the CPUID and XCR0 probes, the Haswell
// check with its diagnostics, and the custom AVX and AVX2 checks.
#pragma once

#include "processor.h"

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
extern int haswell_verdict;

// 1 when the operating system saves both the SSE and the YMM state.
// Call only after CPUID leaf 1 has reported OSXSAVE.
int check_xcr0_ymm();

// 1 when FMA, MOVBE, AVX2, BMI1, BMI2 and LZCNT are present and the OS saves
// the YMM state; otherwise prints "No <stage>" for the first stage that fails.
int check_haswell_features();

// check_haswell_features(), computed once per process.
int haswell_features_available();

// Stand-alone checks; they print nothing and cache nothing.
int custom_avx_check();
int custom_avx2_check();
