// What a feature or level name that people type means: this project's
// spelling ("SSE4.2", "LAHF-SAHF"), Linux's /proc/cpuinfo flag ("sse4_2",
// "lahf_lm", "pni"), GCC's option ("sse4.2", "sahf", "bmi"), glibc's
// ("SSE4_2", "LAHF64_SAHF64"), and the levels as x86-64-v3, x86_64_v3 or
// v3. Any case; '-', '_' and '.' count as nothing.
#ifndef AVX_REPORT_CPU_FEATURE_SPELLINGS_H
#define AVX_REPORT_CPU_FEATURE_SPELLINGS_H

namespace avx_report {

// Most spellings name one feature; GCC's "sse4" names two (SSE4.1 and
// SSE4.2). note says which meaning was taken where a spelling has two
// ("abm": LZCNT to Linux, LZCNT and POPCNT to GCC), else nullptr.
struct spelled_features {
  int count;
  int features[2];
  const char* note;
};

// false, with count 0, for a name that spells no feature.
bool features_spelled(const char* name, spelled_features& out);
// The level (1 to 4) a name spells, or 0.
int level_spelled(const char* name);

}  // namespace avx_report

#endif
