// The CPUID and XCR0 bits the checks and the flag set test, each tested as
// "every bit of the mask is set", taken from the feature table where it has
// the feature. Private to the cpu library.
#ifndef AVX_REPORT_CPU_CPUID_BITS_H
#define AVX_REPORT_CPU_CPUID_BITS_H

#include <stdint.h>

#include "x86_features.h"

namespace avx_report {

namespace table_bits {
constexpr int bit_of[] = {
#define AVX_REPORT_FEATURE_BIT(id, ID, name, linux_name, gcc, glibc, level, leaf, subleaf, reg, \
                               bit, state)                                                      \
  bit,
    AVX_REPORT_X86_FEATURES(AVX_REPORT_FEATURE_BIT)
#undef AVX_REPORT_FEATURE_BIT
};
}  // namespace table_bits

// The feature's bit in its CPUID register.
constexpr uint32_t claimed_bit(x86_feature feature) {
  return uint32_t{1} << table_bits::bit_of[feature];
}

// CPUID leaf 1 ECX: OSXSAVE, the OS's part, which is no feature of its own.
constexpr uint32_t osxsave_bit = uint32_t{1} << 27;

// CPUID leaf 1 ECX: FMA (12), MOVBE (22), OSXSAVE (27).
constexpr uint32_t fma_movbe_osxsave_mask =
    claimed_bit(feature_fma) | claimed_bit(feature_movbe) | osxsave_bit;
// CPUID leaf 7 subleaf 0 EBX: BMI1 (3), AVX2 (5), BMI2 (8).
constexpr uint32_t avx2_bmi12_mask =
    claimed_bit(feature_bmi1) | claimed_bit(feature_avx2) | claimed_bit(feature_bmi2);
// CPUID leaf 0x80000001 ECX: LZCNT (5).
constexpr uint32_t lzcnt_bit = claimed_bit(feature_lzcnt);
// CPUID leaf 1 ECX: OSXSAVE (27) and AVX (28).
constexpr uint32_t avx_osxsave_mask = osxsave_bit | claimed_bit(feature_avx);
// CPUID leaf 7 subleaf 0 EBX: AVX2 (5).
constexpr uint32_t avx2_bit = claimed_bit(feature_avx2);
// XCR0: SSE state (1) and the upper halves of the YMM registers (2).
constexpr uint32_t xcr0_ymm_state = 6;

// The flag set's other features, one bit each.
constexpr uint32_t sse2_bit = claimed_bit(feature_sse2);    // leaf 1 EDX 26
constexpr uint32_t ssse3_bit = claimed_bit(feature_ssse3);  // leaf 1 ECX 9
constexpr uint32_t sse41_bit = claimed_bit(feature_sse41);  // leaf 1 ECX 19
constexpr uint32_t sse42_bit = claimed_bit(feature_sse42);  // leaf 1 ECX 20
constexpr uint32_t fma3_bit = claimed_bit(feature_fma);     // leaf 1 ECX 12
constexpr uint32_t erms_bit = 0x200;                        // leaf 7 subleaf 0 EBX 9

// The masks the checks are specified with.
static_assert(fma_movbe_osxsave_mask == 0x8401000, "FMA, MOVBE and OSXSAVE");
static_assert(avx2_bmi12_mask == 0x128, "BMI1, AVX2 and BMI2");
static_assert(lzcnt_bit == 0x20 && avx2_bit == 0x20, "LZCNT and AVX2");
static_assert(avx_osxsave_mask == 0x18000000, "OSXSAVE and AVX");
static_assert(sse2_bit == 0x04000000 && ssse3_bit == 0x200 && sse41_bit == 0x80000 &&
                  sse42_bit == 0x100000 && fma3_bit == 0x1000,
              "the flag set's bits");

}  // namespace avx_report

#endif
