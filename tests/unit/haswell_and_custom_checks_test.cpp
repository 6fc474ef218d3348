// The Haswell check's stages and the custom checks: what they answer, what
// they print and, through the fake processor, what they ask.
#include "avx_report/cpu/haswell_and_custom_checks.h"

#include <gtest/gtest.h>

#include <ostream>

#include "capture_stdout.h"
#include "cpu/detection_cells.h"
#include "cpu/flag_overrides.h"
#include "env_guard.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

// Bits of leaf 1 ECX. The Haswell model has 0xfed83203 there, with all four set; clearing fma_bit,
// for example, gives 0xfed82203.
constexpr uint32_t fma_bit = 1u << 12;
constexpr uint32_t movbe_bit = 1u << 22;
constexpr uint32_t osxsave_bit = 1u << 27;
constexpr uint32_t avx_bit = 1u << 28;
// Bits of leaf 7 EBX, so these two masks belong with ebx7 and not with ecx1. The Haswell model's
// 0x3a9 has both set.
constexpr uint32_t bmi1_bit = 1u << 3;
constexpr uint32_t avx2_bit = 1u << 5;

struct haswell_stage_case {
  const char* name;
  fake_cpu cpu;
  const char* diagnostic;  // "" when the check passes
  int verdict;
  // The leaves the check must have asked, in order, and the XCR0 reads.
  std::vector<uint32_t> leaves_asked;
  // 0 when leaf 1 already fails, because XCR0 is read only after that stage has passed; 1 in the
  // other rows.
  int xcr0_reads;
};

// GoogleTest finds this overload through the argument's type, so it has to stay in the struct's
// namespace. Without it a failure would show the parameter as raw bytes.
void PrintTo(const haswell_stage_case& entry, std::ostream* out) { *out << entry.name; }

// The rows after the first change one register of a model that passes, so a failure can come from
// that change alone. Together they fix the order of the stages: leaf 1, XCR0, leaf 7, leaf
// 0x80000001. With XCR0 at 0x3, for instance, bit 2 is clear, so the check stops after one XCR0
// read and never asks leaf 7.
std::vector<haswell_stage_case> haswell_stage_cases() {
  const fake_cpu haswell = haswell_cpu();
  const uint32_t ecx1 = register_of(haswell, 1, cpuid_ecx);
  const uint32_t ebx7 = register_of(haswell, 7, cpuid_ebx);
  return {
      {"FullHaswell", haswell, "", 1, {1, 7, 0x80000001}, 1},
      {"NoFma",
       with_register(haswell, 1, cpuid_ecx, ecx1 & ~fma_bit),
       "No fma_movbe_osxsave_mask\n",
       0,
       {1},
       0},
      {"NoMovbe",
       with_register(haswell, 1, cpuid_ecx, ecx1 & ~movbe_bit),
       "No fma_movbe_osxsave_mask\n",
       0,
       {1},
       0},
      // Without OSXSAVE, XGETBV would fault: it must not be executed.
      {"NoOsxsave",
       with_register(haswell, 1, cpuid_ecx, ecx1 & ~osxsave_bit),
       "No fma_movbe_osxsave_mask\n",
       0,
       {1},
       0},
      {"OsWithoutYmmState", with_xcr0(haswell, 0x3), "No check_xcr0_ymm\n", 0, {1}, 1},
      {"NoBmi1",
       with_register(haswell, 7, cpuid_ebx, ebx7 & ~bmi1_bit),
       "No avx2_bmi12_mask\n",
       0,
       {1, 7},
       1},
      {"NoAvx2",
       with_register(haswell, 7, cpuid_ebx, ebx7 & ~avx2_bit),
       "No avx2_bmi12_mask\n",
       0,
       {1, 7},
       1},
      {"NoLzcnt",
       with_register(haswell, 0x80000001, cpuid_ecx, 0x1),
       "No LZCNT\n",
       0,
       {1, 7, 0x80000001},
       1},
      // Only the low 32 bits of XCR0 count, and state bits beyond 2 do not matter.
      {"Xcr0WithAvx512State", with_xcr0(haswell, 0x2e7), "", 1, {1, 7, 0x80000001}, 1},
      {"AvxBitClearIsNotAsked",
       with_register(haswell, 1, cpuid_ecx, ecx1 & ~avx_bit),
       "",
       1,
       {1, 7, 0x80000001},
       1},
  };
}

class HaswellCheck : public ::testing::TestWithParam<haswell_stage_case> {
 protected:
  // The verdict is kept for the whole process, so without the reset a case could be answered from
  // the cell that an earlier case filled. Loading the model also empties the list of questions
  // that the tests compare.
  void SetUp() override {
    load_fake_cpu(GetParam().cpu);
    reset_detection_cells();
  }
  // As a member it is constructed before SetUp runs and lives until the test body has ended.
  diagnostics_on_stdout diagnostics;
};

TEST_P(HaswellCheck, StopsAtTheFirstFailingStage) {
  // Neither 0 nor 1, so a verdict that was never assigned cannot pass for an answer.
  int verdict = -1;
  const std::string printed = capture_stdout([&] { verdict = check_haswell_features(); });
  EXPECT_EQ(printed, GetParam().diagnostic);
  EXPECT_EQ(verdict, GetParam().verdict);

  std::vector<uint32_t> leaves;
  // XCR0 reads are left out of the sequence and only counted below. This test therefore fixes the
  // order of the leaves, but not the place of the XCR0 read among them.
  for (const processor_question& question : processor_questions()) {
    if (!question.is_xcr0) {
      leaves.push_back(question.leaf);
      EXPECT_EQ(question.subleaf, 0u);
    }
  }
  EXPECT_EQ(leaves, GetParam().leaves_asked);
  EXPECT_EQ(xcr0_reads(), GetParam().xcr0_reads);
  EXPECT_FALSE(xcr0_read_without_osxsave());
}

TEST_P(HaswellCheck, VerdictIsComputedOnceAndPrintedOnce) {
  std::string printed =
      capture_stdout([] { EXPECT_EQ(haswell_features_available(), GetParam().verdict); });
  EXPECT_EQ(printed, GetParam().diagnostic);
  // The second call must leave this count unchanged. Comparing counts shows that the processor was
  // not asked again, which an equal verdict alone would not prove.
  const size_t questions_after_first = processor_questions().size();

  printed = capture_stdout([] { EXPECT_EQ(haswell_features_available(), GetParam().verdict); });
  EXPECT_EQ(printed, "");
  EXPECT_EQ(processor_questions().size(), questions_after_first);
  EXPECT_EQ(haswell_verdict, GetParam().verdict);
}

// The row's name becomes the last part of the test's name, so names must be unique and, as
// GoogleTest requires, free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Stages, HaswellCheck, ::testing::ValuesIn(haswell_stage_cases()),
                         [](const ::testing::TestParamInfo<haswell_stage_case>& info) {
                           return std::string(info.param.name);
                         });

struct custom_check_case {
  const char* name;
  fake_cpu cpu;
  int avx;
  int avx2;
  // Compared with the leaf 7 queries of both custom checks together, so it also requires that
  // custom_avx_check asks leaf 7 not even once.
  int avx2_leaf7_queries;
};

void PrintTo(const custom_check_case& entry, std::ostream* out) { *out << entry.name; }

// OsWithoutYmmState still expects one leaf 7 query because the AVX2 check reads XCR0 last. In the
// last row leaf 7 lies above the highest leaf and answers with leaf 4's EBX, 0x01c0003f; bit 5 is
// set there, so the expected AVX2 answer is 1 although the model's own leaf 7 is all zeros.
std::vector<custom_check_case> custom_check_cases() {
  const fake_cpu haswell = haswell_cpu();
  const uint32_t ecx1 = register_of(haswell, 1, cpuid_ecx);
  return {
      {"Haswell", haswell, 1, 1, 1},
      {"SandyBridge", sandy_bridge_cpu(), 1, 0, 1},
      {"Nehalem", nehalem_cpu(), 0, 0, 0},
      {"AvxBitClear", with_register(haswell, 1, cpuid_ecx, ecx1 & ~avx_bit), 0, 0, 0},
      {"OsWithoutYmmState", with_xcr0(haswell, 0x3), 0, 0, 1},
      // The custom AVX2 check does not consult the highest basic leaf: it
      // reads whatever leaf 7 answers above it (Intel: the highest leaf's data).
      {"HighestLeaf6", with_register(haswell, 0, cpuid_eax, 6), 1, 0, 1},
      {"SandyBridgeHighestLeaf4", with_register(sandy_bridge_cpu(), 0, cpuid_eax, 4), 1, 1, 1},
  };
}

class CustomChecks : public ::testing::TestWithParam<custom_check_case> {
 protected:
  void SetUp() override { load_fake_cpu(GetParam().cpu); }
};

TEST_P(CustomChecks, AnswerWithoutPrinting) {
  int avx = -1;
  int avx2 = -1;
  EXPECT_EQ(capture_stdout([&] { avx = custom_avx_check(); }), "");
  EXPECT_EQ(capture_stdout([&] { avx2 = custom_avx2_check(); }), "");
  EXPECT_EQ(avx, GetParam().avx);
  EXPECT_EQ(avx2, GetParam().avx2);
  EXPECT_EQ(cpuid_queries_of(7), GetParam().avx2_leaf7_queries);
  EXPECT_FALSE(xcr0_read_without_osxsave());
}

// Unlike haswell_features_available, these checks keep no result. If either cached its answer, the
// second round would add fewer questions than the first and the total would fall short of twice
// the count.
TEST_P(CustomChecks, AskTheProcessorAgainOnEveryCall) {
  custom_avx_check();
  custom_avx2_check();
  const size_t once = processor_questions().size();
  custom_avx_check();
  custom_avx2_check();
  EXPECT_EQ(processor_questions().size(), 2 * once);
}

INSTANTIATE_TEST_SUITE_P(Models, CustomChecks, ::testing::ValuesIn(custom_check_cases()),
                         [](const ::testing::TestParamInfo<custom_check_case>& info) {
                           return std::string(info.param.name);
                         });

// The fake stands in for real processors, so above the highest leaf it must
// answer as each vendor does, or the rows above would test nothing real.
TEST(FakeProcessor, AnswersAboveTheHighestLeafAsTheVendorDoes) {
  // The Haswell rows lower the highest leaf to 6 because the model lists leaf 6 but not its real
  // highest leaf, 0xd, which would answer zeros and look just like the AMD behaviour. The zen3 row
  // at level 6 still lists a non-zero leaf 7, so zeros there prove that the limit wins over the
  // table.
  const struct {
    const char* name;
    fake_cpu cpu;
    uint32_t leaf;
    uint32_t eax, ebx;
  } cases[] = {
      {"IntelLeaf7AtLevel6", with_register(haswell_cpu(), 0, cpuid_eax, 6), 7, 0x4, 0x0},
      {"IntelLeaf7AtLevel4", with_register(sandy_bridge_cpu(), 0, cpuid_eax, 4), 7, 0x121,
       0x01c0003f},
      {"IntelBeyondTheExtendedLeaves", with_register(haswell_cpu(), 0, cpuid_eax, 6), 0x80000009,
       0x4, 0x0},
      {"IntelWithinItsLeaves", haswell_cpu(), 7, 0x0, 0x3a9},
      {"AmdLeaf7AtLevel6", with_register(zen3_cpu(), 0, cpuid_eax, 6), 7, 0x0, 0x0},
      {"AmdBeyondTheExtendedLeaves", zen3_cpu(), 0x80000024, 0x0, 0x0},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    load_fake_cpu(entry.cpu);
    // Starts from ones so that a query which left the words untouched would not pass where zeros
    // are expected.
    cpuid_words words = {1, 1, 1, 1};
    query_cpuid(entry.leaf, 0, words);
    EXPECT_EQ(words[cpuid_eax], entry.eax);
    EXPECT_EQ(words[cpuid_ebx], entry.ebx);
  }
}

TEST(CustomAvx2Check, ReadsXcr0OnlyAfterLeaf7) {
  load_fake_cpu(haswell_cpu());
  custom_avx2_check();
  const std::vector<processor_question>& asked = processor_questions();
  // Stops the test here when the count differs, since the lines below index the list.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].leaf, 1u);
  EXPECT_EQ(asked[1].leaf, 7u);
  EXPECT_TRUE(asked[2].is_xcr0);
}

// OSXSAVE stays set in this model, so reading XCR0 would be permitted. Zero reads therefore show
// that the clear AVX bit alone ends the check.
TEST(CustomAvxCheck, AvxBitClearAnswersWithoutReadingXcr0) {
  const fake_cpu haswell = haswell_cpu();
  load_fake_cpu(
      with_register(haswell, 1, cpuid_ecx, register_of(haswell, 1, cpuid_ecx) & ~avx_bit));
  EXPECT_EQ(custom_avx_check(), 0);
  EXPECT_EQ(xcr0_reads(), 0);
}

TEST(DirectChecks, IgnoreEveryOverrideVariable) {
  env_guard environment;
  for (const flag_override& entry : flag_overrides) {
    environment.set(entry.variable, "1");
  }
  // Across these models each of the three checks has to answer both 1 and 0, so an override that
  // forced a result in either direction would show on at least one of them.
  for (const fake_cpu& cpu : {haswell_cpu(), sandy_bridge_cpu(), nehalem_cpu()}) {
    load_fake_cpu(cpu);
    reset_detection_cells();
    int haswell_verdict_now = 0;
    capture_stdout([&] { haswell_verdict_now = haswell_features_available(); });
    const int avx = custom_avx_check();
    const int avx2 = custom_avx2_check();

    load_fake_cpu(cpu);
    // Without this second reset the Haswell verdict would come from the cell filled above, and the
    // comparison would only set that value against itself.
    reset_detection_cells();
    {
      env_guard clean;
      int clean_verdict = 0;
      capture_stdout([&] { clean_verdict = haswell_features_available(); });
      EXPECT_EQ(haswell_verdict_now, clean_verdict);
      EXPECT_EQ(avx, custom_avx_check());
      EXPECT_EQ(avx2, custom_avx2_check());
    }
  }
}

}  // namespace
