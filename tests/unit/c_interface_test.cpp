// The C interface answers as the functions it hands over to, on processors
// where those answers differ from each other.
#include <gtest/gtest.h>

#include "avx_report/avx_report.h"
#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "avx_report/cpu/x86_features.h"
#include "env_guard.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

// The namespace functions supply the expected values, so this proves that both interfaces agree
// under each model, not that either answer is right.
TEST(CInterface, AnswersAsTheNamespaceFunctions) {
  env_guard environment;
  const struct {
    const char* name;
    fake_cpu cpu;
  } models[] = {{"Haswell", haswell_cpu()},
                {"SandyBridge", sandy_bridge_cpu()},
                {"HaswellWithoutBmi2", with_register(haswell_cpu(), 7, cpuid_ebx, 0x2a9)},
                {"Nehalem", nehalem_cpu()}};
  for (const auto& model : models) {
    SCOPED_TRACE(model.name);
    load_fake_cpu(model.cpu);
    reset_detection_cells();
    const int flags = has_cpu_flag(-1);
    const int haswell = haswell_features_available();
    // Without this second reset the C calls could be answered from what the namespace calls above
    // left in the cells, and would not have to detect anything themselves.
    reset_detection_cells();
    EXPECT_EQ(avx_report_has_cpu_flag(-1), flags);
    // The answer is the masked bit itself, not 1: a model with AVX2 must give the flag's own
    // value, one without it 0.
    EXPECT_EQ(avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_AVX2), flags & CPU_HAS_AVX2);
    EXPECT_EQ(avx_report_haswell_features_available(), haswell);
    EXPECT_EQ(avx_report_custom_avx_check(), custom_avx_check());
    EXPECT_EQ(avx_report_custom_avx2_check(), custom_avx2_check());
    // Set through the C interface and read back through the namespace function, so both must work
    // on the same flags. It stays last because the comparisons above expect unrestricted flags.
    avx_report_restrict_cpu_flags(~AVX_REPORT_CPU_HAS_SSE2);
    EXPECT_EQ(has_cpu_flag(-1), flags & ~CPU_HAS_SSE2);
  }
}

TEST(CInterface, VersionAndNames) {
  EXPECT_STREQ(avx_report_version(), AVX_REPORT_VERSION_STRING);
  EXPECT_EQ(
      AVX_REPORT_VERSION_MAJOR * 10000 + AVX_REPORT_VERSION_MINOR * 100 + AVX_REPORT_VERSION_PATCH,
      10000);  // 1.0.0; a new version changes this line with project(VERSION)
  const struct {
    int flag;
    const char* name;
  } flags[] = {{0x4, "NEON"},   {0x10, "X86"},    {0x20, "SSE2"}, {0x40, "SSSE3"},
               {0x80, "SSE41"}, {0x100, "SSE42"}, {0x200, "AVX"}, {0x400, "AVX2"},
               {0x800, "ERMS"}, {0x1000, "FMA3"}};
  for (const auto& entry : flags) {
    EXPECT_STREQ(avx_report_cpu_flag_name(entry.flag), entry.name);
  }
  // A name needs exactly one known bit: 0x600 is AVX and AVX2 together, -1 is every bit, and
  // 0x2000 lies just past FMA3.
  for (int not_one_flag : {0, 1, 0x2, 0x8, 0x600, 0x2000, -1}) {
    EXPECT_EQ(avx_report_cpu_flag_name(not_one_flag), nullptr) << not_one_flag;
  }
  EXPECT_STREQ(avx_report_feature_name(AVX_REPORT_FEATURE_AVX2), "AVX2");
  EXPECT_STREQ(avx_report_level_name(3), "x86-64-v3");
  EXPECT_STREQ(avx_report_haswell_stage_name(AVX_REPORT_HASWELL_STAGE_XCR0_YMM), "check_xcr0_ymm");
}

TEST(CInterface, LevelsAndStagesAnswerAsTheNamespaceFunctions) {
  for (const fake_cpu& cpu : {haswell_cpu(), nehalem_cpu(), zen5_cpu()}) {
    // Both sides of each comparison below are asked while the same model is loaded.
    load_fake_cpu(cpu);
    EXPECT_EQ(avx_report_x86_64_level(), x86_64_level());
    EXPECT_EQ(avx_report_haswell_failing_stage(), haswell_failing_stage());
    EXPECT_EQ(avx_report_feature_usable(AVX_REPORT_FEATURE_AVX512F),
              feature_usable(feature_avx512f));
  }
}

}  // namespace
