// The C interface: each function hands over to its namespace counterpart.
#include "avx_report.h"
#include "baseline_build.h"
#include "cpu_flags.h"
#include "diagnostics.h"
#include "haswell_and_custom_checks.h"
#include "x86_features.h"

// Gives C callers plain functions over the C++ detection code, with ints and pointers passed
// through unconverted. That works only while the C macros and the C++ constants hold the same
// numbers, so compile-time assertions compare them first and a mismatch stops the build. Two
// functions answer from this file itself: the version, from a macro, and the flag name, from a
// small table. No state is kept here.
static_assert(AVX_REPORT_CPU_HAS_NEON == avx_report::CPU_HAS_NEON, "NEON");
static_assert(AVX_REPORT_CPU_HAS_X86 == avx_report::CPU_HAS_X86, "X86");
static_assert(AVX_REPORT_CPU_HAS_SSE2 == avx_report::CPU_HAS_SSE2, "SSE2");
static_assert(AVX_REPORT_CPU_HAS_SSSE3 == avx_report::CPU_HAS_SSSE3, "SSSE3");
static_assert(AVX_REPORT_CPU_HAS_SSE41 == avx_report::CPU_HAS_SSE41, "SSE41");
static_assert(AVX_REPORT_CPU_HAS_SSE42 == avx_report::CPU_HAS_SSE42, "SSE42");
static_assert(AVX_REPORT_CPU_HAS_AVX == avx_report::CPU_HAS_AVX, "AVX");
static_assert(AVX_REPORT_CPU_HAS_AVX2 == avx_report::CPU_HAS_AVX2, "AVX2");
static_assert(AVX_REPORT_CPU_HAS_ERMS == avx_report::CPU_HAS_ERMS, "ERMS");
static_assert(AVX_REPORT_CPU_HAS_FMA3 == avx_report::CPU_HAS_FMA3, "FMA3");
// Expands to one assertion for each entry of the feature table, so a new feature is checked
// without an edit here. The trailing ... swallows the table's remaining columns.
#define AVX_REPORT_FEATURE_NUMBER(id, ID, ...) \
  static_assert(AVX_REPORT_FEATURE_##ID == avx_report::feature_##id, #ID);
AVX_REPORT_X86_FEATURES(AVX_REPORT_FEATURE_NUMBER)
#undef AVX_REPORT_FEATURE_NUMBER
static_assert(AVX_REPORT_FEATURE_COUNT == avx_report::feature_count, "feature count");
// avx_report_haswell_failing_stage returns the C++ number as it is, and callers compare it with
// the C macros.
static_assert(AVX_REPORT_HASWELL_STAGE_LZCNT == avx_report::haswell_stage_lzcnt, "LZCNT stage");

namespace {

const struct {
  int flag;
  const char* name;
} flag_names[] = {{AVX_REPORT_CPU_HAS_NEON, "NEON"},   {AVX_REPORT_CPU_HAS_X86, "X86"},
                  {AVX_REPORT_CPU_HAS_SSE2, "SSE2"},   {AVX_REPORT_CPU_HAS_SSSE3, "SSSE3"},
                  {AVX_REPORT_CPU_HAS_SSE41, "SSE41"}, {AVX_REPORT_CPU_HAS_SSE42, "SSE42"},
                  {AVX_REPORT_CPU_HAS_AVX, "AVX"},     {AVX_REPORT_CPU_HAS_AVX2, "AVX2"},
                  {AVX_REPORT_CPU_HAS_ERMS, "ERMS"},   {AVX_REPORT_CPU_HAS_FMA3, "FMA3"}};

}  // namespace

extern "C" {

// The macro is fixed when this file is compiled, so a caller built with other headers still gets
// the library's own version.
const char* avx_report_version(void) { return AVX_REPORT_VERSION_STRING; }

// Matches the whole value, not single bits: 0x400 gives "AVX2", while 0 or 0x600 (AVX and AVX2
// together) equals no entry and gives null. The names are string literals, so callers may keep the
// pointer and must not free it.
const char* avx_report_cpu_flag_name(int flag) {
  for (const auto& entry : flag_names) {
    if (entry.flag == flag) {
      return entry.name;
    }
  }
  return nullptr;
}

void avx_report_set_diagnostics_callback(void (*sink)(const char* line, void* user), void* user) {
  avx_report::set_diagnostics_callback(sink, user);
}

int avx_report_has_cpu_flag(int mask) { return avx_report::has_cpu_flag(mask); }

void avx_report_restrict_cpu_flags(int keep_mask) { avx_report::restrict_cpu_flags(keep_mask); }

int avx_report_haswell_features_available(void) { return avx_report::haswell_features_available(); }

int avx_report_custom_avx_check(void) { return avx_report::custom_avx_check(); }

int avx_report_custom_avx2_check(void) { return avx_report::custom_avx2_check(); }

void avx_report_set_diagnostics_stream(FILE* stream) { avx_report::set_diagnostics_stream(stream); }

int avx_report_x86_64_level(void) { return avx_report::x86_64_level(); }

const char* avx_report_level_name(int level) { return avx_report::level_name(level); }

int avx_report_feature_usable(int feature) { return avx_report::feature_usable(feature); }

const char* avx_report_feature_name(int feature) { return avx_report::feature_name(feature); }

int avx_report_haswell_failing_stage(void) { return avx_report::haswell_failing_stage(); }

const char* avx_report_haswell_stage_name(int stage) {
  return avx_report::haswell_stage_name(stage);
}

}  // extern "C"
