// The features of the x86-64 levels (x86-64-v1 to v4), each as the
// processor claims it (CPUID) and as the operating system enables its
// register state (XCR0), and the highest level both allow: what a dynamic
// loader that picks a library built for a level, or a program built with
// -march=x86-64-vN, needs.
#ifndef AVX_REPORT_CPU_X86_LEVELS_H
#define AVX_REPORT_CPU_X86_LEVELS_H

namespace avx_report {

// In level order; the values are those of the C interface's
// AVX_REPORT_FEATURE_* and stay as they are.
enum x86_feature {
  feature_fpu,
  feature_cx8,
  feature_cmov,
  feature_mmx,
  feature_fxsr,
  feature_sse,
  feature_sse2,
  feature_lm,  // long mode: a 64-bit OS can run on this processor
  feature_cmpxchg16b,
  feature_lahf_sahf,  // LAHF and SAHF in 64-bit mode
  feature_popcnt,
  feature_sse3,
  feature_ssse3,
  feature_sse41,
  feature_sse42,
  feature_avx,
  feature_avx2,
  feature_bmi1,
  feature_bmi2,
  feature_f16c,
  feature_fma,
  feature_lzcnt,
  feature_movbe,
  feature_xsave,  // claimed: XSAVE; enabled: the OS has set OSXSAVE
  feature_avx512f,
  feature_avx512bw,
  feature_avx512cd,
  feature_avx512dq,
  feature_avx512vl,
  feature_count
};

// "AVX2", "SSE4.2", "LAHF-SAHF" and the like; nullptr for anything that is
// not a feature.
const char* feature_name(int feature);
// The feature of that name, any case ("avx2", "sse4.2"), or -1.
int feature_by_name(const char* name);
// The level (1 to 4) whose list holds the feature, or 0.
int feature_level(int feature);

// 1 when CPUID reports the feature, honouring the highest basic and
// extended leaf (a leaf above them counts as zeros).
int feature_claimed(int feature);
// 1 when the OS has enabled the register state the feature needs (the SSE
// and YMM states for AVX, AVX2, F16C and FMA; opmask and ZMM as well for
// AVX-512; OSXSAVE for XSAVE), 0 when not, -1 for a feature that needs no
// state of its own.
int feature_enabled(int feature);
// Claimed, and enabled where it has a state: usable by a program that
// checks CPUID and XCR0. The LIBYUV_DISABLE_* variables play no part.
int feature_usable(int feature);

// The highest level (1 to 4) whose features, and those of every level
// below, are all usable; 0 when not even x86-64-v1's are. Asks the
// processor on every call, prints nothing.
int x86_64_level();
// "x86-64-v1" to "x86-64-v4"; nullptr for anything else.
const char* level_name(int level);

}  // namespace avx_report

#endif
