// Included by every source file of the libraries and the report (not
// installed: consumers of the headers may target whatever they like).
#ifndef AVX_REPORT_CPU_BASELINE_BUILD_H
#define AVX_REPORT_CPU_BASELINE_BUILD_H

// This code must run on the first x86 processors of its platform, so it may
// never be compiled for AVX: the compiler would use VEX encodings anywhere,
// also before any check has run. CMake gives these targets the platform's
// baseline -march; this stops a build whose flags enable AVX anyway. The
// kernel gets its instruction set from a target attribute on the kernel alone.
#if defined(__AVX__)
#error "the baseline build must not target AVX; only the kernel carries AVX2"
#endif

#endif
