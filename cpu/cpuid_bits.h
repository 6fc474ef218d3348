// The CPUID and XCR0 bits the checks and the flag set test, each tested as
// "every bit of the mask is set". Private to the cpu library.
#ifndef AVX_REPORT_CPU_CPUID_BITS_H
#define AVX_REPORT_CPU_CPUID_BITS_H

#include <stdint.h>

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

}  // namespace avx_report

#endif
