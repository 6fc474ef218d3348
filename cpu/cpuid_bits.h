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

// The flag set's other features, one bit each.
constexpr uint32_t sse2_bit = 0x04000000;  // leaf 1 EDX 26
constexpr uint32_t ssse3_bit = 0x200;      // leaf 1 ECX 9
constexpr uint32_t sse41_bit = 0x80000;    // leaf 1 ECX 19
constexpr uint32_t sse42_bit = 0x100000;   // leaf 1 ECX 20
constexpr uint32_t fma3_bit = 0x1000;      // leaf 1 ECX 12
constexpr uint32_t erms_bit = 0x200;       // leaf 7 subleaf 0 EBX 9

}  // namespace avx_report

#endif
