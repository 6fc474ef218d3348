/* The detection of avx_report for C and for anything that calls native code
 * through a C ABI (the shared library libavx_report.so.1 exports exactly
 * these functions): the flag set, the Haswell check, the custom checks, the
 * x86-64 levels and where the diagnostic lines go. Valid C89 and C++; each
 * function does what its namespace avx_report counterpart does
 * (cpu_flags.h, haswell_and_custom_checks.h, x86_features.h, diagnostics.h). Every function may
 * be called from any thread, but not from a signal handler: first
 * detection calls getenv and may print.
 *
 * The LIBYUV_DISABLE_* environment variables (any value not beginning with
 * 0 takes effect) apply inside the program that loads this library: they
 * clear bits of the flag set, as they do in avx_report. They change nothing
 * else here. */
#ifndef AVX_REPORT_AVX_REPORT_H
#define AVX_REPORT_AVX_REPORT_H

#include <stdio.h>

#include "avx_report/version.h"

/* What a shared build exports; nothing otherwise, so that a program or a
 * plugin that links the archives exports none of their names. */
#if defined(AVX_REPORT_EXPORTS)
#if defined(_WIN32)
#define AVX_REPORT_API __declspec(dllexport)
#else
#define AVX_REPORT_API __attribute__((visibility("default")))
#endif
#else
#define AVX_REPORT_API
#endif

/* Flag bits, the same values as avx_report::CPU_HAS_*. */
#define AVX_REPORT_CPU_HAS_NEON 0x4
#define AVX_REPORT_CPU_HAS_X86 0x10
#define AVX_REPORT_CPU_HAS_SSE2 0x20
#define AVX_REPORT_CPU_HAS_SSSE3 0x40
#define AVX_REPORT_CPU_HAS_SSE41 0x80
#define AVX_REPORT_CPU_HAS_SSE42 0x100
#define AVX_REPORT_CPU_HAS_AVX 0x200
#define AVX_REPORT_CPU_HAS_AVX2 0x400
#define AVX_REPORT_CPU_HAS_ERMS 0x800
#define AVX_REPORT_CPU_HAS_FMA3 0x1000

/* The features (AVX_REPORT_FEATURE_FPU, _SSE42, _AVX2, _AVX512VL and the
 * rest, and AVX_REPORT_FEATURE_COUNT), the values of avx_report::x86_feature
 * (x86_features.h), in the order of the table of features. */
#include "avx_report/feature_numbers.h"

/* The Haswell check's stages, as avx_report_haswell_failing_stage names
 * them. */
#define AVX_REPORT_HASWELL_STAGE_NONE 0
#define AVX_REPORT_HASWELL_STAGE_FMA_MOVBE_OSXSAVE 1
#define AVX_REPORT_HASWELL_STAGE_XCR0_YMM 2
#define AVX_REPORT_HASWELL_STAGE_AVX2_BMI12 3
#define AVX_REPORT_HASWELL_STAGE_LZCNT 4

#ifdef __cplusplus
extern "C" {
#endif

/* The library's own version, "1.0.0" and the like: that of the library
 * loaded, which may be newer than these headers. */
AVX_REPORT_API const char* avx_report_version(void);

/* The flag word ANDed with mask: asks CPUID leaves 0, 1 and 7 and XCR0 on
 * first use (printing "Maximum leaf: N"), then the environment's override
 * variables; later calls only read the stored word. */
AVX_REPORT_API int avx_report_has_cpu_flag(int mask);
/* Detects afresh and keeps only the features in keep_mask. */
AVX_REPORT_API void avx_report_restrict_cpu_flags(int keep_mask);
/* "AVX2" for AVX_REPORT_CPU_HAS_AVX2, and so on; NULL for anything that is
 * not one flag. */
AVX_REPORT_API const char* avx_report_cpu_flag_name(int flag);
/* 1 when the Haswell check passes: CPUID leaf 1 has FMA, MOVBE and
 * OSXSAVE, XCR0 the SSE and YMM states, leaf 7 AVX2, BMI1 and BMI2, and
 * leaf 0x80000001 LZCNT. Computed once per process. It does not ask the
 * AVX bit, F16C or POPCNT, which code built for -march=haswell or
 * x86-64-v3 also needs: ask avx_report_x86_64_level for that. */
AVX_REPORT_API int avx_report_haswell_features_available(void);
/* 1 when CPUID leaf 1 has AVX and OSXSAVE and XCR0 the SSE and YMM states
 * (and, for AVX2, leaf 7 AVX2); asked on every call, printing nothing. */
AVX_REPORT_API int avx_report_custom_avx_check(void);
AVX_REPORT_API int avx_report_custom_avx2_check(void);
/* Where the diagnostic lines ("Maximum leaf: N", "No <stage>") go; NULL,
 * the start value, sends them nowhere. The library keeps the pointer: close
 * the stream only after a later call has replaced it (NULL will do). */
AVX_REPORT_API void avx_report_set_diagnostics_stream(FILE* stream);
/* Or to sink(line, user), each line with its "\n", on the detecting thread,
 * in place of a stream; a NULL sink sends them nowhere. The sink may call
 * this library: the diagnostics of its own calls are left out. */
AVX_REPORT_API void avx_report_set_diagnostics_callback(void (*sink)(const char* line, void* user),
                                                        void* user);

/* The x86-64 levels: the highest level (1 to 4) whose features CPUID
 * claims and the OS enables, and those of every level below; 0 when not
 * even x86-64-v1's. The LIBYUV_DISABLE_* variables play no part. */
AVX_REPORT_API int avx_report_x86_64_level(void);
/* "x86-64-v1" to "x86-64-v4"; NULL for anything else. */
AVX_REPORT_API const char* avx_report_level_name(int level);
/* 1 when CPUID claims the feature (AVX_REPORT_FEATURE_*) and the OS
 * enables the register state it needs, else 0. */
AVX_REPORT_API int avx_report_feature_usable(int feature);
/* "AVX2", "SSE4.2" and the like; NULL for anything that is not a feature. */
AVX_REPORT_API const char* avx_report_feature_name(int feature);
/* The first stage of the Haswell check that fails
 * (AVX_REPORT_HASWELL_STAGE_*), asked afresh, printing nothing. */
AVX_REPORT_API int avx_report_haswell_failing_stage(void);
/* The stage's name as the diagnostic line gives it; NULL for none. */
AVX_REPORT_API const char* avx_report_haswell_stage_name(int stage);

#ifdef __cplusplus
}
#endif

#endif
