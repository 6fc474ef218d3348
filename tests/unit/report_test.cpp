// The whole feature report on named processors: each row is a processor, its
// XCR0 and every line it must print.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "avx_report/cpu/cpu_flags.h"
#include "capture_stdout.h"
#include "env_guard.h"
#include "processor_models.h"
#include "report/conversion_trial.h"
#include "report/feature_report.h"

namespace {

using namespace avx_report;

constexpr uint32_t movbe_bit = 1u << 22;
constexpr uint32_t avx_bit = 1u << 28;

const char* const haswell_yes = "This CPU supports ISA extensions introduced in Haswell\n";
const char* const haswell_no =
    "This CPU does not support all ISA extensions introduced in Haswell\n";
const char* const avx_yes = "This CPU has AVX support according to libyuv\n";
const char* const avx_no = "This CPU doesn't have AVX support according to libyuv\n";
const char* const avx2_yes = "This CPU has AVX2 support according to libyuv\n";
const char* const avx2_no = "This CPU doesn't have AVX2 support according to libyuv\n";
const char* const custom_avx_1 = "Custom AVX check returns: 1\n";
const char* const custom_avx_0 = "Custom AVX check returns: 0\n";
const char* const custom_avx2_1 = "Custom AVX2 check returns: 1\n";
const char* const custom_avx2_0 = "Custom AVX2 check returns: 0\n";

// A processor's CPUID leaves, the raw XCR0 its operating system sets, and
// the whole report it must print.
struct report_case {
  const char* name;
  fake_cpu cpu;
  uint64_t xcr0;
  std::vector<std::string> lines;
};

void PrintTo(const report_case& entry, std::ostream* out) { *out << entry.name; }

std::vector<report_case> report_cases() {
  const fake_cpu haswell = haswell_cpu();
  const uint32_t haswell_ecx1 = register_of(haswell, 1, cpuid_ecx);
  return {
      {"Haswell",
       haswell,
       0x7,
       {haswell_yes, "Maximum leaf: 13\n", avx_yes, avx2_yes, custom_avx_1, custom_avx2_1}},
      {"Zen3",
       zen3_cpu(),
       0x207,
       {haswell_yes, "Maximum leaf: 16\n", avx_yes, avx2_yes, custom_avx_1, custom_avx2_1}},
      {"NehalemNoAvxNoFma",
       nehalem_cpu(),
       0x0,
       {"No fma_movbe_osxsave_mask\n", haswell_no, "Maximum leaf: 11\n", avx_no, avx2_no,
        custom_avx_0, custom_avx2_0}},
      {"Qemu64",
       qemu64_cpu(),
       0x0,
       {"No fma_movbe_osxsave_mask\n", haswell_no, "Maximum leaf: 13\n", avx_no, avx2_no,
        custom_avx_0, custom_avx2_0}},
      {"SandyBridgeAvxWithoutAvx2",
       sandy_bridge_cpu(),
       0x7,
       {"No fma_movbe_osxsave_mask\n", haswell_no, "Maximum leaf: 13\n", avx_yes, avx2_no,
        custom_avx_1, custom_avx2_0}},
      {"HaswellWithoutBmi2",
       with_register(haswell, 7, cpuid_ebx, 0x2a9),
       0x7,
       {"No avx2_bmi12_mask\n", haswell_no, "Maximum leaf: 13\n", avx_yes, avx2_yes, custom_avx_1,
        custom_avx2_1}},
      // Everything of Haswell but AVX2: the Haswell check's leaf-7 mask holds it.
      {"HaswellWithoutAvx2",
       with_register(haswell, 7, cpuid_ebx, 0x389),
       0x7,
       {"No avx2_bmi12_mask\n", haswell_no, "Maximum leaf: 13\n", avx_yes, avx2_no, custom_avx_1,
        custom_avx2_0}},
      {"HaswellWithoutLzcnt",
       with_register(haswell, 0x80000001, cpuid_ecx, 0x1),
       0x7,
       {"No LZCNT\n", haswell_no, "Maximum leaf: 13\n", avx_yes, avx2_yes, custom_avx_1,
        custom_avx2_1}},
      {"HaswellWithoutMovbe",
       with_register(haswell, 1, cpuid_ecx, haswell_ecx1 & ~movbe_bit),
       0x7,
       {"No fma_movbe_osxsave_mask\n", haswell_no, "Maximum leaf: 13\n", avx_yes, avx2_yes,
        custom_avx_1, custom_avx2_1}},
      // The OS saves only x87 and SSE state: AVX code would lose its upper halves.
      {"HaswellOsWithoutYmmState",
       haswell,
       0x3,
       {"No check_xcr0_ymm\n", haswell_no, "Maximum leaf: 13\n", avx_no, avx2_no, custom_avx_0,
        custom_avx2_0}},
      {"HaswellOsWithYmmButNotSseState",
       haswell,
       0x5,
       {"No check_xcr0_ymm\n", haswell_no, "Maximum leaf: 13\n", avx_no, avx2_no, custom_avx_0,
        custom_avx2_0}},
      // The flag set honours the highest basic leaf; the direct checks ask
      // leaf 7 anyway. An Intel processor answers there with its highest
      // basic leaf's registers: leaf 6 holds no AVX2 bit...
      {"HaswellHighestLeaf6",
       with_register(haswell, 0, cpuid_eax, 6),
       0x7,
       {"No avx2_bmi12_mask\n", haswell_no, "Maximum leaf: 6\n", avx_yes, avx2_no, custom_avx_1,
        custom_avx2_0}},
      // ...but leaf 4's EBX (cache line size 64, less one) has bit 5 set, so
      // the custom AVX2 check says 1 on a processor without AVX2.
      {"SandyBridgeHighestLeaf4",
       with_register(sandy_bridge_cpu(), 0, cpuid_eax, 4),
       0x7,
       {"No fma_movbe_osxsave_mask\n", haswell_no, "Maximum leaf: 4\n", avx_yes, avx2_no,
        custom_avx_1, custom_avx2_1}},
      // An AMD processor answers zeros above its highest leaf.
      {"Zen3HighestLeaf6",
       with_register(zen3_cpu(), 0, cpuid_eax, 6),
       0x207,
       {"No avx2_bmi12_mask\n", haswell_no, "Maximum leaf: 6\n", avx_yes, avx2_no, custom_avx_1,
        custom_avx2_0}},
      // The Haswell check never looks at the AVX bit; everything else does.
      {"HaswellAvxBitClear",
       with_register(haswell, 1, cpuid_ecx, haswell_ecx1 & ~avx_bit),
       0x7,
       {haswell_yes, "Maximum leaf: 13\n", avx_no, avx2_no, custom_avx_0, custom_avx2_0}},
  };
}

std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
  }
  return text;
}

class FeatureReport : public ::testing::TestWithParam<report_case> {
 protected:
  env_guard environment;
  diagnostics_on_stdout diagnostics;  // as the entry point sets it
};

TEST_P(FeatureReport, PrintsEveryLineInOrder) {
  load_fake_cpu(with_xcr0(GetParam().cpu, GetParam().xcr0));
  reset_detection_cells();
  const std::string printed = capture_stdout(print_feature_report);
  EXPECT_EQ(printed, joined(GetParam().lines));
  EXPECT_FALSE(xcr0_read_without_osxsave());
  EXPECT_EQ(cpuid_queries_of(0), 1) << "the flag set must detect exactly once";
}

INSTANTIATE_TEST_SUITE_P(NamedProcessors, FeatureReport, ::testing::ValuesIn(report_cases()),
                         [](const ::testing::TestParamInfo<report_case>& info) {
                           return std::string(info.param.name);
                         });

class FeatureReportOverrides : public ::testing::Test {
 protected:
  static std::string report_on(const fake_cpu& cpu) {
    load_fake_cpu(cpu);
    reset_detection_cells();
    return capture_stdout(print_feature_report);
  }
  env_guard environment;
  diagnostics_on_stdout diagnostics;  // as the entry point sets it
};

TEST_F(FeatureReportOverrides, DisablingAvxLeavesAvx2AndTheDirectChecks) {
  environment.set("LIBYUV_DISABLE_AVX", "1");
  EXPECT_EQ(report_on(haswell_cpu()), joined({haswell_yes, "Maximum leaf: 13\n", avx_no, avx2_yes,
                                              custom_avx_1, custom_avx2_1}));
}

TEST_F(FeatureReportOverrides, DisablingAsmTurnsOffOnlyTheFlagSetLines) {
  environment.set("LIBYUV_DISABLE_ASM", "1");
  EXPECT_EQ(report_on(haswell_cpu()), joined({haswell_yes, "Maximum leaf: 13\n", avx_no, avx2_no,
                                              custom_avx_1, custom_avx2_1}));
  EXPECT_EQ(cpuid_queries_of(0), 1) << "a flag word of 0 is not the sentinel";
}

// The whole run: the feature report, then the conversion trial with the
// real kernel. Its U and V of 128 can only come from the kernel, since the
// planes start as zeros.
class WholeRun : public ::testing::Test {
 protected:
  static std::string run_on(const fake_cpu& cpu) {
    load_fake_cpu(cpu);
    reset_detection_cells();
    return capture_stdout([] {
      print_feature_report();
      run_conversion_trial();
    });
  }
  static std::string trial_lines() {
    // On a processor that refuses AVX2 the fake's claim is wrong, and the
    // guard turns the fault into the failure line.
    return std::string("Attempting AVX2 YUV conversion\n") +
           (__builtin_cpu_supports("avx2") ? "AVX2 YUV conversion complete, U = 128, V = 128\n"
                                           : "AVX2 YUV conversion failed: illegal instruction\n");
  }
  env_guard environment;
  diagnostics_on_stdout diagnostics;  // as the entry point sets it
};

TEST_F(WholeRun, AnAvx2ProcessorRunsTheTrialAfterTheReport) {
  EXPECT_EQ(run_on(haswell_cpu()), joined({haswell_yes, "Maximum leaf: 13\n", avx_yes, avx2_yes,
                                           custom_avx_1, custom_avx2_1}) +
                                       trial_lines());
  EXPECT_EQ(cpuid_queries_of(0), 1) << "the trial reads the stored flag word";
}

TEST_F(WholeRun, MethodsDisagreeingStillRunTheTrial) {
  const fake_cpu no_bmi2 = with_register(haswell_cpu(), 7, cpuid_ebx, 0x2a9);
  EXPECT_EQ(run_on(no_bmi2), joined({"No avx2_bmi12_mask\n", haswell_no, "Maximum leaf: 13\n",
                                     avx_yes, avx2_yes, custom_avx_1, custom_avx2_1}) +
                                 trial_lines());
}

TEST_F(WholeRun, DisablingAvxKeepsTheTrial) {
  environment.set("LIBYUV_DISABLE_AVX", "1");
  const std::string printed = run_on(haswell_cpu());
  EXPECT_NE(printed.find(trial_lines()), std::string::npos) << printed;
}

TEST_F(WholeRun, NoTrialWithoutTheAvx2Flag) {
  const struct {
    const char* name;
    fake_cpu cpu;
    const char* variable;
    const char* value;
  } cases[] = {
      {"SandyBridge", sandy_bridge_cpu(), nullptr, nullptr},
      {"Nehalem", nehalem_cpu(), nullptr, nullptr},
      // The Haswell and custom checks say yes here; only the flag set decides.
      {"HighestLeaf6", with_register(haswell_cpu(), 0, cpuid_eax, 6), nullptr, nullptr},
      {"DisableAvx2", haswell_cpu(), "LIBYUV_DISABLE_AVX2", "1"},
      {"DisableAvx2Empty", haswell_cpu(), "LIBYUV_DISABLE_AVX2", ""},
      {"DisableAsm", haswell_cpu(), "LIBYUV_DISABLE_ASM", "yes"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    env_guard one_case;
    if (entry.variable != nullptr) {
      if (!one_case.set(entry.variable, entry.value)) {
        continue;  // an empty value on Windows; the end-to-end runs show it there
      }
    }
    const std::string printed = run_on(entry.cpu);
    EXPECT_EQ(printed.find("Attempting"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("AVX2 YUV conversion"), std::string::npos) << printed;
  }
}

}  // namespace
