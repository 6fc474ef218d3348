/* The detection of avx_report for C and for anything that calls native code
 * through a C ABI: the flag set, the Haswell check, the custom checks and
 * where their diagnostic lines go. Valid C99 and C++; each function does
 * what its namespace avx_report counterpart does (cpu_flags.h, cpu_id.h,
 * diagnostics.h). */
#ifndef AVX_REPORT_AVX_REPORT_H
#define AVX_REPORT_AVX_REPORT_H

#include <stdio.h>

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

#ifdef __cplusplus
extern "C" {
#endif

/* The flag word ANDed with mask, detected on first use; any thread. */
int avx_report_has_cpu_flag(int mask);
/* Detects afresh and keeps only the features in keep_mask. */
void avx_report_restrict_cpu_flags(int keep_mask);
/* 1 when every Haswell extension is usable, computed once per process. */
int avx_report_haswell_features_available(void);
/* 1 when CPUID and XCR0 say AVX (or AVX2) code runs; asked on every call. */
int avx_report_custom_avx_check(void);
int avx_report_custom_avx2_check(void);
/* Where the diagnostic lines ("Maximum leaf: N", "No <stage>") go; NULL,
 * the start value, sends them nowhere. */
void avx_report_set_diagnostics_stream(FILE* stream);

#ifdef __cplusplus
}
#endif

#endif
