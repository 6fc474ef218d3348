// Calls every function the installed headers declare, as a program with
// standard output of its own: the libraries must add nothing to it. On a
// processor that fails the Haswell check, the check would have a line to
// print, and the flag set has one whenever it detects.
#include <avx_report/avx_report.h>
#include <avx_report/convert/argb_to_uv.h>
#include <avx_report/cpu/cpu_flags.h>
#include <avx_report/cpu/cpu_id.h>
#include <avx_report/cpu/diagnostics.h>
#include <avx_report/cpu/processor.h>
#include <avx_report/cpu/x86_levels.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  using namespace avx_report;
  int answers = 0;
  answers += haswell_features_available() + check_haswell_features();
  answers += has_cpu_flag(-1) != 0;
  restrict_cpu_flags(-1);
  answers += detect_cpu_flags() != 0;
  answers += custom_avx_check() + custom_avx2_check();
  answers += env_flag_set("LIBYUV_DISABLE_AVX2") ? 1 : 0;
  answers += scan_cpuinfo_for_neon("/proc/cpuinfo");
  cpuid_words leaf1 = {0, 0, 0, 0};
  query_cpuid(1, 0, leaf1);
  if ((leaf1[cpuid_ecx] & (1u << 27)) != 0) {  // OSXSAVE: XGETBV exists
    answers += check_xcr0_ymm() + static_cast<int>(read_xcr0() & 1);
  }
  answers += avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_SSE2) != 0;
  avx_report_restrict_cpu_flags(-1);
  answers += avx_report_haswell_features_available() + avx_report_custom_avx_check() +
             avx_report_custom_avx2_check();
  answers += haswell_failing_stage() + (haswell_stage_name(haswell_stage_lzcnt) != nullptr);
  answers += x86_64_level() + feature_usable(feature_sse2) + feature_claimed(feature_lm);
  answers += feature_enabled(feature_avx) + feature_level(feature_avx2) +
             (feature_by_name("avx2") == feature_avx2) + (feature_name(feature_fma) != nullptr) +
             (level_name(3) != nullptr);
  answers += avx_report_x86_64_level() + avx_report_feature_usable(AVX_REPORT_FEATURE_SSE2) +
             (avx_report_feature_name(AVX_REPORT_FEATURE_AVX2) != nullptr) +
             (avx_report_level_name(1) != nullptr) + avx_report_haswell_failing_stage() +
             (avx_report_haswell_stage_name(AVX_REPORT_HASWELL_STAGE_LZCNT) != nullptr);
  avx_report_set_diagnostics_stream(nullptr);
  set_diagnostics_stream(nullptr);
  if (has_cpu_flag(CPU_HAS_AVX2) != 0) {
    std::vector<uint8_t> rows(32 * 8);
    std::vector<uint8_t> u(16);
    std::vector<uint8_t> v(16);
    argb_rows_to_uv_avx2(rows.data(), 32 * 4, u.data(), v.data(), 32);
    answers += u[0] + v[0];
  }
  printf("every_function: done (%d)\n", answers > 0 ? 1 : 0);
  return 0;
}
