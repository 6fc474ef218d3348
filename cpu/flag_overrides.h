// The environment variables that trim the flag word, in the order detection
// applies them. The one list of them: detection, and the tests that clear
// them, read it here.
#ifndef AVX_REPORT_CPU_FLAG_OVERRIDES_H
#define AVX_REPORT_CPU_FLAG_OVERRIDES_H

#include "cpu_flags.h"

namespace avx_report {

struct flag_override {
  const char* variable;
  int flag;  // the bits it clears
};

// Each clears its own bit and no other; LIBYUV_DISABLE_ASM, last, clears
// every bit, so it wins over everything.
constexpr flag_override flag_overrides[] = {
    {"LIBYUV_DISABLE_X86", CPU_HAS_X86},     {"LIBYUV_DISABLE_SSE2", CPU_HAS_SSE2},
    {"LIBYUV_DISABLE_SSSE3", CPU_HAS_SSSE3}, {"LIBYUV_DISABLE_SSE41", CPU_HAS_SSE41},
    {"LIBYUV_DISABLE_SSE42", CPU_HAS_SSE42}, {"LIBYUV_DISABLE_AVX", CPU_HAS_AVX},
    {"LIBYUV_DISABLE_AVX2", CPU_HAS_AVX2},   {"LIBYUV_DISABLE_ERMS", CPU_HAS_ERMS},
    {"LIBYUV_DISABLE_FMA3", CPU_HAS_FMA3},   {"LIBYUV_DISABLE_ASM", ~0},
};

}  // namespace avx_report

#endif
