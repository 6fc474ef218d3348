// Spellings of features that are no column of the table of features
// (x86_feature_table.h): GCC's and glibc's names for one or two of its
// rows. One row each: the spelling, its features (-1 for none), and the
// note that says which meaning is taken where the spelling has two. Read by
// feature_spellings.cpp, and by cmake/python_module.cmake for the Python
// module's spellings.
#ifndef AVX_REPORT_CPU_FEATURE_ALIASES_H
#define AVX_REPORT_CPU_FEATURE_ALIASES_H

#define AVX_REPORT_FEATURE_ALIASES(A)                                                     \
  A("abm", feature_lzcnt, -1,                                                             \
    "'abm' is taken as LZCNT, as /proc/cpuinfo means it (GCC's -mabm also means POPCNT)") \
  A("sse4", feature_sse41, feature_sse42, nullptr) /* GCC's -msse4 */                     \
  A("fma3", feature_fma, -1, nullptr)                                                     \
  A("lahf64_sahf64", feature_lahf_sahf, -1, nullptr) /* glibc's */                        \
  A("cmpxchg8b", feature_cx8, -1, nullptr)

#endif
