// The C interface answers as the functions it hands over to, on processors
// where those answers differ from each other.
#include <gtest/gtest.h>

#include "avx_report/avx_report.h"
#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/cpu_id.h"
#include "env_guard.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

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
    reset_detection_cells();
    EXPECT_EQ(avx_report_has_cpu_flag(-1), flags);
    EXPECT_EQ(avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_AVX2), flags & CPU_HAS_AVX2);
    EXPECT_EQ(avx_report_haswell_features_available(), haswell);
    EXPECT_EQ(avx_report_custom_avx_check(), custom_avx_check());
    EXPECT_EQ(avx_report_custom_avx2_check(), custom_avx2_check());
    avx_report_restrict_cpu_flags(~AVX_REPORT_CPU_HAS_SSE2);
    EXPECT_EQ(has_cpu_flag(-1), flags & ~CPU_HAS_SSE2);
  }
}

}  // namespace
