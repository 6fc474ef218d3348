// Detection of the flag word, its overrides and its caching.
#include "avx_report/cpu/cpu_flags.h"

#include <gtest/gtest.h>

#include <string>

#include "capture_stdout.h"
#include "cpu/detection_cells.h"
#include "cpu/flag_overrides.h"
#include "env_guard.h"
#include "processor_models.h"
#include "test_environment.h"

namespace {

using namespace avx_report;

class CpuFlags : public ::testing::Test {
 protected:
  // The cells are cleared with each load, or has_cpu_flag would go on answering from the word
  // stored for the previous model.
  static void load(const fake_cpu& cpu) {
    load_fake_cpu(cpu);
    reset_detection_cells();
  }
  // Runs detection itself rather than a query that may find a stored word. last_output holds the
  // text of the latest call only, so a test must read it before it detects again.
  int detect() {
    int flags = 0;
    last_output = capture_stdout([&] { flags = detect_cpu_flags(); });
    return flags;
  }
  env_guard environment;
  diagnostics_on_stdout diagnostics;
  std::string last_output;
};

// The nine x86 flags from 0x10 to 0x1000 together, 0x1ff0. The other models' words are written as
// subsets of this one.
constexpr int haswell_flags = CPU_HAS_X86 | CPU_HAS_SSE2 | CPU_HAS_SSSE3 | CPU_HAS_SSE41 |
                              CPU_HAS_SSE42 | CPU_HAS_AVX | CPU_HAS_AVX2 | CPU_HAS_ERMS |
                              CPU_HAS_FMA3;

// Each row states the whole word, so a bit set without its feature fails as surely as a missing
// one. The altered rows change one register or XCR0 alone, which ties the lost flags to that
// change: XCR0 of 0x3 has the x87 and SSE state bits but not bit 2, the YMM state.
TEST_F(CpuFlags, DetectsEachFeatureFromItsBit) {
  struct model_flags {
    const char* name;
    fake_cpu cpu;
    int flags;
  };
  const model_flags models[] = {
      {"Haswell", haswell_cpu(), haswell_flags},
      {"Zen3", zen3_cpu(), haswell_flags},
      {"SandyBridge", sandy_bridge_cpu(),
       CPU_HAS_X86 | CPU_HAS_SSE2 | CPU_HAS_SSSE3 | CPU_HAS_SSE41 | CPU_HAS_SSE42 | CPU_HAS_AVX},
      {"Nehalem", nehalem_cpu(),
       CPU_HAS_X86 | CPU_HAS_SSE2 | CPU_HAS_SSSE3 | CPU_HAS_SSE41 | CPU_HAS_SSE42},
      {"Qemu64", qemu64_cpu(), CPU_HAS_X86 | CPU_HAS_SSE2},
      // ERMS without BMI2 (or AVX2), each from its own bit of leaf 7.
      {"IvyBridge", ivy_bridge_cpu(),
       CPU_HAS_X86 | CPU_HAS_SSE2 | CPU_HAS_SSSE3 | CPU_HAS_SSE41 | CPU_HAS_SSE42 | CPU_HAS_AVX |
           CPU_HAS_ERMS},
      // Leaf 7 unasked: ERMS and AVX2 stay clear even with AVX present.
      {"Zen3HighestLeaf6", with_register(zen3_cpu(), 0, cpuid_eax, 6),
       haswell_flags & ~(CPU_HAS_AVX2 | CPU_HAS_ERMS)},
      {"NoCpuidBitsAtAll", fake_cpu{{}, 0}, CPU_HAS_X86},
      // FMA is VEX-encoded: where the OS leaves out the YMM state, or the AVX
      // bit is clear, FMA instructions fault just as AVX ones do.
      {"HaswellOsWithoutYmmState", with_xcr0(haswell_cpu(), 0x3),
       haswell_flags & ~(CPU_HAS_AVX | CPU_HAS_AVX2 | CPU_HAS_FMA3)},
      {"HaswellAvxBitClear",
       with_register(haswell_cpu(), 1, cpuid_ecx,
                     register_of(haswell_cpu(), 1, cpuid_ecx) & ~(1u << 28)),
       haswell_flags & ~(CPU_HAS_AVX | CPU_HAS_AVX2 | CPU_HAS_FMA3)},
  };
  for (const model_flags& model : models) {
    SCOPED_TRACE(model.name);
    load(model.cpu);
    EXPECT_EQ(detect(), model.flags);
    // Detection must store the word it returns, since later queries answer from the stored one.
    EXPECT_EQ(cpu_flags, model.flags);
    // The row without any CPUID bits has OSXSAVE clear too, and on a real processor XGETBV would
    // fault there.
    EXPECT_FALSE(xcr0_read_without_osxsave());
    // The whole text is compared, so a repeated line or a stray one fails. A highest leaf of 13
    // must give exactly "Maximum leaf: 13" and a newline.
    EXPECT_EQ(last_output,
              "Maximum leaf: " + std::to_string(register_of(model.cpu, 0, cpuid_eax)) + "\n");
  }
}

TEST_F(CpuFlags, AsksLeaf7OnlyWhenTheHighestLeafReachesIt) {
  // 6 and 7 are the two sides of the limit. The count must be exactly 1 from 7 upwards, so asking
  // leaf 7 once for each flag would fail as well.
  for (uint32_t highest : {0u, 6u, 7u, 13u}) {
    load(with_register(haswell_cpu(), 0, cpuid_eax, highest));
    detect();
    EXPECT_EQ(cpuid_queries_of(7), highest >= 7 ? 1 : 0) << "highest leaf " << highest;
  }
}

TEST_F(CpuFlags, ReadsXcr0OnlyWhenAvxAndOsxsaveAreBothSet) {
  const uint32_t ecx1 = register_of(haswell_cpu(), 1, cpuid_ecx);
  // The first row has both bits set. The second clears bit 28, AVX, and the third bit 27, OSXSAVE,
  // so either one missing must be enough to leave XCR0 alone.
  const struct {
    uint32_t ecx;
    int reads;
  } cases[] = {{ecx1, 1}, {ecx1 & ~(1u << 28), 0}, {ecx1 & ~(1u << 27), 0}};
  for (const auto& entry : cases) {
    load(with_register(haswell_cpu(), 1, cpuid_ecx, entry.ecx));
    detect();
    EXPECT_EQ(xcr0_reads(), entry.reads) << std::hex << entry.ecx;
    EXPECT_FALSE(xcr0_read_without_osxsave());
  }
}

TEST_F(CpuFlags, PrintsTheHighestLeafAsSigned) {
  // 0x80000004 has its top bit set, so as a signed 32-bit number it is -2147483648 + 4 =
  // -2147483644.
  load(with_register(haswell_cpu(), 0, cpuid_eax, 0x80000004));
  detect();
  EXPECT_EQ(last_output, "Maximum leaf: -2147483644\n");
}

// Each variable and the bits it clears, written out here rather than read
// from detection's own list, so that a misspelt name, a swapped bit or a
// missing entry there fails.
const struct {
  const char* variable;
  // A mask of the bits to remove, not of those to keep. With ~0 the kept part is ~~0, which is 0,
  // so the ASM variable empties the whole word.
  int clears;
} expected_overrides[] = {
    {"LIBYUV_DISABLE_X86", 0x10},    {"LIBYUV_DISABLE_SSE2", 0x20},
    {"LIBYUV_DISABLE_SSSE3", 0x40},  {"LIBYUV_DISABLE_SSE41", 0x80},
    {"LIBYUV_DISABLE_SSE42", 0x100}, {"LIBYUV_DISABLE_AVX", 0x200},
    {"LIBYUV_DISABLE_AVX2", 0x400},  {"LIBYUV_DISABLE_ERMS", 0x800},
    {"LIBYUV_DISABLE_FMA3", 0x1000}, {"LIBYUV_DISABLE_ASM", ~0},
};

TEST_F(CpuFlags, EachOverrideClearsItsOwnBitForValuesNotStartingWithZero) {
  const struct {
    const char* value;
    // Only a leading '0' turns an override off: "01" has no effect although it is a number other
    // than zero, while "x" has one although it is no number.
    bool takes_effect;
  } values[] = {{"1", true}, {"0", false}, {"00", false}, {"", true}, {"x", true}, {"01", false}};

  // A processor with every feature, and two without many: an override
  // clears a bit that is there and leaves one that is not as it was.
  const struct {
    const char* name;
    fake_cpu cpu;
    int flags;
  } models[] = {
      {"Zen3", zen3_cpu(), haswell_flags},
      {"Nehalem", nehalem_cpu(),
       CPU_HAS_X86 | CPU_HAS_SSE2 | CPU_HAS_SSSE3 | CPU_HAS_SSE41 | CPU_HAS_SSE42},
      {"Qemu64", qemu64_cpu(), CPU_HAS_X86 | CPU_HAS_SSE2},
  };
  for (const auto& model : models) {
    for (const auto& entry : expected_overrides) {
      for (const auto& value : values) {
        SCOPED_TRACE(std::string(model.name) + ", " + entry.variable + "=\"" + value.value + "\"");
        // Each pass needs an environment without the variable of the pass before, as a leftover
        // would clear a bit that this row expects.
        env_guard one_variable;
        if (!one_variable.set(entry.variable, value.value)) {
          continue;  // an empty value on Windows; the end-to-end runs show it there
        }
        load(model.cpu);
        // With LIBYUV_DISABLE_AVX2 in effect, Zen3 goes from 0x1ff0 to 0x1bf0, while Nehalem stays
        // at 0x1f0 because 0x400 was not set there. Toggling the bit instead of clearing it would
        // fail on Nehalem.
        EXPECT_EQ(detect(), value.takes_effect ? (model.flags & ~entry.clears) : model.flags);
        EXPECT_EQ(last_output,
                  "Maximum leaf: " + std::to_string(register_of(model.cpu, 0, cpuid_eax)) + "\n");
      }
    }
  }
}

// Detection's list holds those ten and no other, in the order it applies
// them (ASM last, so that it wins).
TEST(FlagOverrides, AreTheTenVariablesInOrder) {
  // This has to stop the test on a mismatch: the loop below indexes both lists by the expected
  // count and would run past the end of a shorter one.
  ASSERT_EQ(sizeof(flag_overrides) / sizeof(flag_overrides[0]),
            sizeof(expected_overrides) / sizeof(expected_overrides[0]));
  for (size_t i = 0; i < sizeof(expected_overrides) / sizeof(expected_overrides[0]); ++i) {
    EXPECT_STREQ(flag_overrides[i].variable, expected_overrides[i].variable);
    EXPECT_EQ(flag_overrides[i].flag, expected_overrides[i].clears);
  }
}

TEST_F(CpuFlags, AsmOverrideWinsOverEverythingAndIsNotTheSentinel) {
  for (const flag_override& entry : flag_overrides) {
    environment.set(entry.variable, "1");
  }
  // With its own variable turned off, the X86 bit can only be cleared by the ASM override.
  environment.set("LIBYUV_DISABLE_X86", "0");
  load(haswell_cpu());
  std::string printed = capture_stdout([] {
    EXPECT_EQ(has_cpu_flag(CPU_HAS_AVX), 0);
    EXPECT_EQ(has_cpu_flag(CPU_HAS_AVX2), 0);
    EXPECT_EQ(has_cpu_flag(CPU_HAS_X86), 0);
  });
  EXPECT_EQ(printed, "Maximum leaf: 13\n");
  EXPECT_EQ(cpu_flags, 0);
  // Three queries found a stored word of 0, yet leaf 0 was asked once. Zero is therefore a
  // finished answer and not a sign that detection has still to run.
  EXPECT_EQ(cpuid_queries_of(0), 1);
}

TEST_F(CpuFlags, HasCpuFlagDetectsOnceAndReturnsTheSubsetAsked) {
  const struct {
    const char* name;
    fake_cpu cpu;
    // The answer is the matching bits themselves, not 0 or 1: 0x600 is AVX, 0x200, with AVX2,
    // 0x400. Sandy Bridge has the first alone and so answers 0x200.
    int avx_and_avx2;
  } cases[] = {{"Haswell", haswell_cpu(), 0x600},
               {"SandyBridge", sandy_bridge_cpu(), 0x200},
               {"Nehalem", nehalem_cpu(), 0}};
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    load(entry.cpu);
    const std::string printed = capture_stdout([&] {
      EXPECT_EQ(has_cpu_flag(CPU_HAS_AVX | CPU_HAS_AVX2), entry.avx_and_avx2);
      EXPECT_EQ(has_cpu_flag(CPU_HAS_AVX2), entry.avx_and_avx2 & CPU_HAS_AVX2);
      // Asking for the marker of an undetected word must find nothing once detection has run.
      EXPECT_EQ(has_cpu_flag(CPU_FLAGS_UNSET), 0);
    });
    EXPECT_EQ(cpuid_queries_of(0), 1);
    // The first and the last match are at the same place when the line is printed no more than
    // once.
    EXPECT_EQ(printed.find("Maximum leaf"), printed.rfind("Maximum leaf"));
  }
}

TEST_F(CpuFlags, RestrictDetectsAfreshAndKeepsOnlyTheMask) {
  load(haswell_cpu());
  const struct {
    int keep_mask;
    int flags;
  } steps[] = {{~CPU_HAS_AVX2, haswell_flags & ~CPU_HAS_AVX2}, {-1, haswell_flags}, {0, 0}};
  // The steps run on one loaded processor without a reset between them. After AVX2 is masked out,
  // the mask -1 must bring it back, which works only if each call detects again instead of
  // narrowing the stored word.
  for (const auto& step : steps) {
    const std::string printed = capture_stdout([&] { restrict_cpu_flags(step.keep_mask); });
    EXPECT_EQ(printed, "Maximum leaf: 13\n") << "keep mask " << step.keep_mask;
    EXPECT_EQ(cpu_flags, step.flags);
    // The query after each restriction prints nothing because it reads the stored word, also in
    // the last step where that word is 0.
    EXPECT_EQ(capture_stdout([&] { EXPECT_EQ(has_cpu_flag(-1), step.flags); }), "");
  }
  // One query of leaf 0 for each of the three restrictions; the has_cpu_flag calls between them
  // add none.
  EXPECT_EQ(cpuid_queries_of(0), 3);
}

TEST_F(CpuFlags, RestrictAppliesTheOverridesToo) {
  environment.set("LIBYUV_DISABLE_SSE2", "yes");
  load(haswell_cpu());
  // The mask -1 keeps every bit, so the missing SSE2 can come only from the variable.
  capture_stdout([] { restrict_cpu_flags(-1); });
  EXPECT_EQ(cpu_flags, haswell_flags & ~CPU_HAS_SSE2);
}

TEST(EnvFlagSet, JudgesOnlyTheFirstCharacter) {
  env_guard environment;
  // 65536 characters, so that an answer which depends on copying the value into a small buffer
  // would show.
  const std::string long_value(1 << 16, '7');
  const struct {
    const char* value;
    bool set;
  } cases[] = {{"1", true}, {"0", false}, {"00", false}, {"0x1", false},
               {"", true},  {"no", true}, {" 0", true},  {long_value.c_str(), true}};
  for (const auto& entry : cases) {
    if (!environment.set("LIBYUV_DISABLE_AVX2", entry.value)) {
      continue;  // an empty value on Windows; the end-to-end runs show it there
    }
    EXPECT_EQ(env_flag_set("LIBYUV_DISABLE_AVX2"), entry.set) << '"' << entry.value << '"';
  }
  // A variable that is absent counts as not set, which is a separate case from one whose value
  // starts with '0'.
  unset_test_variable("LIBYUV_DISABLE_AVX2");
  EXPECT_FALSE(env_flag_set("LIBYUV_DISABLE_AVX2"));
}

}  // namespace
