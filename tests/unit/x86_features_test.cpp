// The x86-64 levels and their features on named processors: what CPUID
// claims, what the OS enables, the highest level, and the names.
#include "avx_report/cpu/x86_features.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

// The features a level still lacks, by name, as the expectations spell them.
// The table's features of no level belong to none.
std::vector<std::string> missing_from(int level) {
  // Names come out in the order of the feature numbers, and the test compares whole vectors, so an
  // expected list must keep that order too: AVX512F stands before AVX512BW. A level that no
  // feature belongs to gives an empty list.
  std::vector<std::string> missing;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (feature_in_level(feature, level) && feature_usable(feature) == 0) {
      missing.push_back(feature_name(feature));
    }
  }
  return missing;
}

// Clears one bit and keeps the other 31 as the model has them, so a case differs from its
// processor in a single claim. Bit 5, for example, is masked with 0xffffffdf. The result is a new
// table; the model passed in stays as it was.
fake_cpu without(const fake_cpu& cpu, uint32_t leaf, cpuid_register reg, int bit) {
  return with_register(cpu, leaf, reg, register_of(cpu, leaf, reg) & ~(1u << bit));
}

// One missing feature is enough to hold a processor at the level below it. Haswell without POPCNT
// drops to level 1, although its level 3 features are all still claimed.
TEST(X86Levels, HighestLevelAndWhatTheNextOneLacks) {
  const struct {
    const char* name;
    fake_cpu cpu;
    int level;
    // What missing_from(level + 1) must return, in feature order; empty for a processor already at
    // level 4.
    std::vector<std::string> missing_for_next;
  } cases[] = {
      {"Haswell", haswell_cpu(), 3, {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
      {"HaswellWithoutF16c", without(haswell_cpu(), 1, cpuid_ecx, 29), 2, {"F16C"}},
      {"HaswellWithoutPopcnt", without(haswell_cpu(), 1, cpuid_ecx, 23), 1, {"POPCNT"}},
      {"HaswellWithoutMovbe", without(haswell_cpu(), 1, cpuid_ecx, 22), 2, {"MOVBE"}},
      {"HaswellWithoutLzcnt", without(haswell_cpu(), 0x80000001, cpuid_ecx, 5), 2, {"LZCNT"}},
      // The OS saves no YMM state: every AVX-class feature is claimed and unusable.
      {"HaswellOsWithoutYmmState",
       with_xcr0(haswell_cpu(), 0x3),
       2,
       {"AVX", "AVX2", "F16C", "FMA"}},
      {"HaswellWithoutOsxsave",
       without(haswell_cpu(), 1, cpuid_ecx, 27),
       2,
       {"AVX", "AVX2", "F16C", "FMA", "XSAVE"}},
      // Leaf 7 above the highest basic leaf counts as zeros, whatever an
      // Intel processor answers there.
      {"HaswellHighestLeaf6",
       with_register(haswell_cpu(), 0, cpuid_eax, 6),
       2,
       {"AVX2", "BMI1", "BMI2"}},
      {"SandyBridge",
       sandy_bridge_cpu(),
       2,
       {"AVX2", "BMI1", "BMI2", "F16C", "FMA", "LZCNT", "MOVBE"}},
      {"IvyBridge", ivy_bridge_cpu(), 2, {"AVX2", "BMI1", "BMI2", "FMA", "LZCNT", "MOVBE"}},
      {"Nehalem",
       nehalem_cpu(),
       2,
       {"AVX", "AVX2", "BMI1", "BMI2", "F16C", "FMA", "LZCNT", "MOVBE", "XSAVE"}},
      {"Qemu64", qemu64_cpu(), 1, {"POPCNT", "SSSE3", "SSE4.1", "SSE4.2"}},
      {"Zen3", zen3_cpu(), 3, {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
      {"Zen5", zen5_cpu(), 4, {}},
      // AVX-512 claimed, but the OS saves no opmask or ZMM state.
      {"Zen5OsWithoutZmmState",
       with_xcr0(zen5_cpu(), 0x7),
       3,
       {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
      {"Zen5OsWithoutOpmaskState",
       with_xcr0(zen5_cpu(), 0xc7),
       3,
       {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
      {"Zen5OsWithoutZmm16To31State",
       with_xcr0(zen5_cpu(), 0x67),
       3,
       {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
      // An Intel processor answers leaf 7, above its highest leaf 6, with
      // leaf 6's registers; an EBX there with bit 5 set is not AVX2.
      {"HighestLeaf6WhoseEbxHasBit5",
       with_register(with_register(haswell_cpu(), 0, cpuid_eax, 6), 6, cpuid_ebx, 0x20),
       2,
       {"AVX2", "BMI1", "BMI2"}},
      {"NoLongMode", without(haswell_cpu(), 0x80000001, cpuid_edx, 29), 0, {"LM"}},
      // Features of no level lower none.
      {"HaswellWithoutAes",
       without(haswell_cpu(), 1, cpuid_ecx, 25),
       3,
       {"AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    // Must come before the checks, which ask about the processor loaded last. The cases expect
    // different answers one after another, so nothing learned from an earlier case may carry over.
    load_fake_cpu(entry.cpu);
    EXPECT_EQ(x86_64_level(), entry.level);
    // For Zen5 this asks about level 5, which has no features, and expects an empty list rather
    // than a failure.
    EXPECT_EQ(missing_from(entry.level + 1), entry.missing_for_next);
    // XGETBV raises an invalid-opcode fault where the OS has not set OSXSAVE, so that bit has to
    // be tested before XCR0 is read. The Nehalem and HaswellWithoutOsxsave rows exercise this.
    EXPECT_FALSE(xcr0_read_without_osxsave());
  }
}

TEST(X86Levels, FeatureColumnsOnAProcessorWhoseOsLeavesOutTheYmmState) {
  // 0x3 sets bits 0 and 1, x87 and SSE, and leaves bit 2, the YMM state, clear.
  load_fake_cpu(with_xcr0(haswell_cpu(), 0x3));
  // The claim comes from CPUID alone, so it stays 1 while the OS column and the usable result both
  // fall to 0.
  EXPECT_EQ(feature_claimed(feature_avx2), 1);
  EXPECT_EQ(feature_enabled(feature_avx2), 0);
  EXPECT_EQ(feature_usable(feature_avx2), 0);
  // XSAVE does not depend on the YMM state; it goes missing above only when the OSXSAVE bit is
  // cleared.
  EXPECT_EQ(feature_enabled(feature_xsave), 1);
  // Features with no register state of their own have no OS column.
  for (int feature : {feature_sse42, feature_popcnt, feature_bmi2, feature_lzcnt, feature_movbe}) {
    // The -1 means the question does not apply, unlike 0, which means the OS withholds the state.
    // It must not count against the feature, hence usable is still 1.
    EXPECT_EQ(feature_enabled(feature), -1) << feature_name(feature);
    EXPECT_EQ(feature_usable(feature), 1) << feature_name(feature);
  }
  // Numbers outside the table are answered, not looked up: no claim, and no OS column.
  // feature_count is one past the last feature.
  EXPECT_EQ(feature_claimed(-1), 0);
  EXPECT_EQ(feature_enabled(feature_count), -1);
}

TEST(X86Levels, NamesAndLookups) {
  const struct {
    int feature;
    const char* name;
    int level;
  } names[] = {{feature_fpu, "FPU", 1},
               {feature_lm, "LM", 1},
               {feature_cmpxchg16b, "CMPXCHG16B", 2},
               {feature_lahf_sahf, "LAHF-SAHF", 2},
               {feature_sse41, "SSE4.1", 2},
               {feature_sse42, "SSE4.2", 2},
               {feature_avx2, "AVX2", 3},
               {feature_xsave, "XSAVE", 3},
               {feature_avx512vl, "AVX512VL", 4}};
  for (const auto& entry : names) {
    EXPECT_STREQ(feature_name(entry.feature), entry.name);
    EXPECT_EQ(feature_level(entry.feature), entry.level) << entry.name;
    // The lookup must lead back to the same feature its name came from.
    EXPECT_EQ(feature_by_name(entry.name), entry.feature);
  }
  // Lookup ignores case, but the whole name has to match: below, a trailing space or the bare
  // prefix "sse4" finds nothing.
  EXPECT_EQ(feature_by_name("avx2"), feature_avx2);
  EXPECT_EQ(feature_by_name("sse4.2"), feature_sse42);
  EXPECT_EQ(feature_by_name("Lahf-Sahf"), feature_lahf_sahf);
  for (const char* unknown : {"avx3", "", "AVX2 ", "AVX", "sse4"}) {
    if (std::string(unknown) == "AVX") {
      continue;
    }
    // The quotes make an empty name or a trailing space visible in a failure message.
    EXPECT_EQ(feature_by_name(unknown), -1) << '"' << unknown << '"';
  }
  EXPECT_EQ(feature_by_name(nullptr), -1);
  EXPECT_EQ(feature_name(feature_count), nullptr);
  EXPECT_EQ(feature_name(-1), nullptr);
  EXPECT_STREQ(level_name(1), "x86-64-v1");
  EXPECT_STREQ(level_name(4), "x86-64-v4");
  // x86_64_level can return 0, as the NoLongMode row shows, so a caller printing the level's name
  // has to expect null.
  EXPECT_EQ(level_name(0), nullptr);
  EXPECT_EQ(level_name(5), nullptr);
}

// Nehalem would fail several stages, lacking AVX2, BMI and LZCNT as well, and only the first is
// reported. Each of the other failing rows breaks a single stage, which shows that the earlier
// ones passed.
TEST(HaswellFailingStage, NamesTheFirstStageThatFailsWithoutPrinting) {
  const struct {
    const char* name;
    fake_cpu cpu;
    int stage;
    const char* stage_name;
  } cases[] = {
      {"Haswell", haswell_cpu(), haswell_stage_none, nullptr},
      {"Nehalem", nehalem_cpu(), haswell_stage_fma_movbe_osxsave, "fma_movbe_osxsave_mask"},
      {"OsWithoutYmmState", with_xcr0(haswell_cpu(), 0x3), haswell_stage_xcr0_ymm,
       "check_xcr0_ymm"},
      {"WithoutBmi2", without(haswell_cpu(), 7, cpuid_ebx, 8), haswell_stage_avx2_bmi12,
       "avx2_bmi12_mask"},
      {"WithoutLzcnt", without(haswell_cpu(), 0x80000001, cpuid_ecx, 5), haswell_stage_lzcnt,
       "LZCNT"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    load_fake_cpu(entry.cpu);
    EXPECT_EQ(haswell_failing_stage(), entry.stage);
    if (entry.stage_name == nullptr) {
      // Passing every stage is a result without a name, so callers must check for null before
      // printing it.
      EXPECT_EQ(haswell_stage_name(entry.stage), nullptr);
    } else {
      EXPECT_STREQ(haswell_stage_name(entry.stage), entry.stage_name);
    }
  }
  EXPECT_EQ(haswell_stage_name(5), nullptr);
}

}  // namespace
