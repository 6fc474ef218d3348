// What was asked and the levels judged from it: --require as people spell
// it (levels and features in this project's, Linux's, GCC's and glibc's
// names, any case, which meaning a spelling with two takes, what is
// refused), and each level as the loader and as the probes judge it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avx_report/cpu/feature_spellings.h"
#include "explain/judgement/march_names.h"
#include "explain/judgement/requirement.h"
#include "explain_fixture.h"

namespace {

using namespace avx_report;

std::vector<std::string> wanted(const need& asked) { return names_where(asked.wanted); }

TEST(Need, LevelsAsPeopleSpellThem) {
  for (const char* spelling : {"x86-64-v3", "x86_64_v3", "X86-64-V3", "v3", "V3", "x86-64-v3 "}) {
    SCOPED_TRACE(spelling);
    need asked;
    std::string error;
    ASSERT_TRUE(parse_need(spelling, asked, error)) << error;
    EXPECT_EQ(asked.level, 3);
    EXPECT_EQ(wanted(asked), wanted(default_need()));
  }
  for (const char* not_a_level : {"v5", "v0", "x86-64-v", "x86-64", "v33", "x86_64_v3x"}) {
    EXPECT_EQ(level_spelled(not_a_level), 0) << not_a_level;
  }
}

// A need that names more than one level wants the highest, in any order,
// and the loader's masks count against it for that level's features.
TEST(Need, TheHighestOfTheLevelsNamed) {
  const struct {
    const char* spelling;
    int level;
  } cases[] = {
      {"v3,v2", 3}, {"v2,v3", 3}, {"x86-64-v4,x86_64_v1", 4}, {"v1,v2,v1", 2}, {"v2,avx2,v1", 2},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.spelling);
    need asked;
    std::string error;
    ASSERT_TRUE(parse_need(entry.spelling, asked, error)) << error;
    EXPECT_EQ(asked.level, entry.level);
  }
  const explain_answer masked =
      explain(haswell_cpu(), probes(), with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
              required("v3,v2"));
  EXPECT_TRUE(stands_in_the_way(masked, feature_avx2));
}

TEST(Need, FeaturesInEachSpelling) {
  const struct {
    const char* spelling;
    std::vector<std::string> features;
  } cases[] = {
      {"sse4_2", {"SSE4.2"}},
      {"sse4.2", {"SSE4.2"}},
      {"SSE42", {"SSE4.2"}},
      {"SSE4_2", {"SSE4.2"}},
      {"lahf_lm", {"LAHF-SAHF"}},
      {"sahf", {"LAHF-SAHF"}},
      {"LAHF64_SAHF64", {"LAHF-SAHF"}},
      {"cx16", {"CMPXCHG16B"}},
      {"pni", {"SSE3"}},
      {"abm", {"LZCNT"}},
      {"lzcnt", {"LZCNT"}},
      {"bmi", {"BMI1"}},
      {"Avx512F", {"AVX512F"}},
      {"osxsave", {"XSAVE"}},
      {"fma3", {"FMA"}},
      {"sse4", {"SSE4.1", "SSE4.2"}},
      {"80387", {"FPU"}},
      {"avx2, fma", {"AVX2", "FMA"}},
      {"x86-64-v2,avx2", {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.spelling);
    need asked;
    std::string error;
    ASSERT_TRUE(parse_need(entry.spelling, asked, error)) << error;
    if (!entry.features.empty()) {
      EXPECT_EQ(wanted(asked), entry.features);
    }
  }
  need mixed;
  std::string error;
  ASSERT_TRUE(parse_need("x86-64-v2,avx2", mixed, error));
  EXPECT_EQ(mixed.level, 2);
  EXPECT_TRUE(mixed.wanted[feature_avx2] && mixed.wanted[feature_sse42]);
  EXPECT_FALSE(mixed.wanted[feature_fma]);
}

// GCC's -march names mean what GCC enables for them; what compilers never
// emit on their own is shown, not required, unless named; a name that is a
// level too is the level.
TEST(Need, MarchNames) {
  need asked;
  std::string error;
  ASSERT_TRUE(parse_need("Haswell", asked, error)) << error;
  EXPECT_EQ(asked.level, 0);
  for (int feature : {feature_avx2, feature_fma, feature_movbe, feature_f16c, feature_popcnt}) {
    EXPECT_TRUE(asked.wanted[feature] && !asked.informative[feature]) << feature_name(feature);
  }
  for (int feature : {feature_hle, feature_rdrand, feature_pclmulqdq}) {
    EXPECT_TRUE(asked.wanted[feature] && asked.informative[feature]) << feature_name(feature);
  }
  EXPECT_FALSE(asked.wanted[feature_avx512f]);
  ASSERT_TRUE(parse_need("haswell,rdrnd", asked, error)) << error;
  EXPECT_FALSE(asked.informative[feature_rdrand]);
  ASSERT_TRUE(parse_need("skylake-avx512", asked, error)) << error;
  EXPECT_TRUE(asked.wanted[feature_avx512vl] && !asked.informative[feature_avx512vl]);
  ASSERT_TRUE(parse_need("bdver1", asked, error)) << error;
  EXPECT_TRUE(asked.wanted[feature_fma4] && asked.wanted[feature_xop]);
  // GCC 12 knows no znver4.
  EXPECT_FALSE(parse_need("znver4", asked, error));
  ASSERT_TRUE(parse_need("x86-64-v2", asked, error)) << error;
  EXPECT_EQ(asked.level, 2);
  EXPECT_FALSE(asked.wanted[feature_monitor]) << "GCC's -march=x86-64-v2 enables -mmwait";
}

// What compilers never emit on their own, GCC 12 included (it comes from
// intrinsics and inline assembly alone, or runs as a NOP where absent), fails
// no -march name; what GCC emits from plain code does. Written from what GCC
// generates, not from the code's list; those not sure either way are left out.
TEST(Need, WhatGccNeverEmitsOnItsOwnFailsNoMarchName) {
  const char* never_emitted[] = {
      "AES",       "PCLMULQDQ",   "VAES",       "VPCLMULQDQ", "GFNI",     "ADX",       "SSE4a",
      "SHA",       "RDRAND",      "RDSEED",     "HLE",        "RTM",      "TSXLDTRK",  "MONITOR",
      "MONITORX",  "SGX",         "PKU",        "FSGSBASE",   "XSAVE",    "XSAVEOPT",  "XSAVEC",
      "XSAVES",    "RDPID",       "CLFLUSHOPT", "CLWB",       "CLZERO",   "MOVDIRI",   "MOVDIR64B",
      "SERIALIZE", "WAITPKG",     "ENQCMD",     "UINTR",      "HRESET",   "KEYLOCKER", "PCONFIG",
      "WBNOINVD",  "LWP",         "AMX-TILE",   "AMX-INT8",   "AMX-BF16", "3DNOW",     "3DNOWEXT",
      "PREFETCHW", "PREFETCHWT1", "CLDEMOTE",   "SHSTK",      "IBT"};
  // The levels' features but XSAVE, then extensions GCC's vectoriser and
  // instruction patterns use.
  const char* emitted[] = {"CMPXCHG16B",   "LAHF-SAHF",
                           "POPCNT",       "SSSE3",
                           "SSE4.1",       "SSE4.2",
                           "AVX",          "AVX2",
                           "BMI1",         "BMI2",
                           "F16C",         "FMA",
                           "LZCNT",        "MOVBE",
                           "AVX512F",      "AVX512BW",
                           "AVX512CD",     "AVX512DQ",
                           "AVX512VL",     "AVX512VBMI",
                           "AVX512BITALG", "AVX512VPOPCNTDQ",
                           "AVX512FP16",   "FMA4",
                           "XOP",          "TBM"};
  const auto fails_no_march = [](const char* name) {
    spelled_features spelled{};
    EXPECT_TRUE(features_spelled(name, spelled)) << name;
    return spelled.count == 1 && fails_no_march_requirement(spelled.features[0]);
  };
  for (const char* name : never_emitted) {
    EXPECT_TRUE(fails_no_march(name)) << name;
  }
  for (const char* name : emitted) {
    EXPECT_FALSE(fails_no_march(name)) << name;
  }
  // -march=skylake on a Skylake without one of them.
  const struct {
    const char* name;
    uint32_t leaf_1_ecx_bit;
    bool met;
  } skylakes[] = {
      {"WithoutAes", 25, true},    {"WithoutPclmulqdq", 1, true}, {"WithoutRdrand", 30, true},
      {"WithoutMovbe", 22, false}, {"WithoutPopcnt", 23, false},  {"WithoutF16c", 29, false},
  };
  for (const auto& skylake : skylakes) {
    SCOPED_TRACE(skylake.name);
    const explain_answer answer =
        explain(without(skylake_sp_cpu(), 1, cpuid_ecx, 1u << skylake.leaf_1_ecx_bit), probes(),
                linux_with({}), required("skylake"));
    int standing = 0;
    for (int feature = 0; feature < feature_count; ++feature) {
      standing += stands_in_the_way(answer, feature) ? 1 : 0;
    }
    EXPECT_EQ(standing == 0, skylake.met);
  }
}

// GCC's -mabm is LZCNT and POPCNT; Linux's abm is LZCNT: the note says so.
TEST(Need, ASpellingWithTwoMeaningsSaysWhichIsTaken) {
  need asked;
  std::string error;
  ASSERT_TRUE(parse_need("abm", asked, error));
  ASSERT_EQ(asked.notes.size(), 1u);
  EXPECT_NE(asked.notes[0].find("LZCNT"), std::string::npos);
  EXPECT_NE(asked.notes[0].find("POPCNT"), std::string::npos);
  ASSERT_TRUE(parse_need("lzcnt", asked, error));
  EXPECT_TRUE(asked.notes.empty());
  // Once, however often the spelling is given, with how often it was.
  const struct {
    std::string argument;
    const char* count;  // "" where given once
  } repeated[] = {
      {"abm,lzcnt,ABM", " (given 2 times)"},
      {"abm,avx2", ""},
      {[] {
         std::string names = "abm";
         for (int i = 1; i < 30000; ++i) {
           names += ",abm";
         }
         return names;
       }(),
       " (given 30000 times)"},
  };
  for (const auto& entry : repeated) {
    SCOPED_TRACE(entry.count);
    ASSERT_TRUE(parse_need(entry.argument.c_str(), asked, error));
    ASSERT_EQ(asked.notes.size(), 1u);
    const std::string& note = asked.notes[0];
    EXPECT_EQ(note.find("'abm' is taken as LZCNT"), 0u) << note;
    const std::string count = entry.count;
    if (count.empty()) {
      EXPECT_EQ(note.find("given"), std::string::npos) << note;
    } else {
      ASSERT_GT(note.size(), count.size());
      EXPECT_EQ(note.substr(note.size() - count.size()), count);
    }
  }
}

// Every name of the table spells its own feature and no other, and none
// spells a level.
TEST(Need, NoSpellingOfTheTableMeansTwoThings) {
  for (int feature = 0; feature < feature_count; ++feature) {
    for (const char* spelling : {feature_name(feature), feature_linux_name(feature),
                                 feature_gcc_name(feature), feature_glibc_name(feature)}) {
      if (spelling == nullptr) {
        continue;
      }
      SCOPED_TRACE(spelling);
      spelled_features found{};
      ASSERT_TRUE(features_spelled(spelling, found));
      if (std::string(spelling) == "abm") {
        continue;  // the one spelling that has a note
      }
      EXPECT_EQ(found.count, 1);
      EXPECT_EQ(found.features[0], feature);
      EXPECT_EQ(level_spelled(spelling), 0);
    }
  }
}

TEST(Need, RefusedNamesAreQuotedInPart) {
  const std::string long_name(100000, 'x');
  const struct {
    std::string argument;
    const char* message;
  } cases[] = {
      {"avx2,avx9", "'avx9' is neither a level"},
      {"avx2,,fma", "an empty name"},
      {"", "an empty name"},
      {"x86-64-v5", "'x86-64-v5' is neither"},
      {std::string(63, 'a'), "is neither"},
      {std::string(64, 'a'), "is neither"},
      {std::string(65, 'a'), "(65 bytes)"},
      {long_name, "(100000 bytes)"},
      {"avx\x1b[31m", "'avx\\x1b[31m'"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.argument.substr(0, 80));
    need asked;
    std::string error;
    EXPECT_FALSE(parse_need(entry.argument.c_str(), asked, error));
    EXPECT_NE(error.find(entry.message), std::string::npos) << error;
    EXPECT_LT(error.size(), 300u) << "the whole argument echoed";
  }
}

TEST(ExplainLevels, AsTheLoaderAndAsTheProbesJudgeThem) {
  const struct {
    const char* name;
    fake_cpu cpu;
    probes answers;
    const char* tunables;
    bool v3_supported, v3_runs, v4_supported;
    std::vector<std::string> v3_missing;
  } cases[] = {
      {"Haswell", haswell_cpu(), probes(), nullptr, true, true, false, {}},
      {"Zen5", zen5_cpu(), probes(), nullptr, true, true, true, {}},
      {"Zen5WithoutZmmState", with_xcr0(zen5_cpu(), 0x7), probes(), nullptr, true, true, false, {}},
      {"HaswellAvx2Refused",
       haswell_cpu(),
       probes().refused(feature_avx2),
       nullptr,
       true,
       false,
       false,
       {}},
      // In a 32-bit program long mode, CMPXCHG16B and 64-bit LAHF have no
      // probe: they count neither for nor against the level's runs.
      {"ProbesA32BitProgramLacks",
       haswell_cpu(),
       probes()
           .changed(feature_lm, -1)
           .changed(feature_cmpxchg16b, -1)
           .changed(feature_lahf_sahf, -1),
       nullptr,
       true,
       true,
       false,
       {}},
      {"Zen5WithAvx2Masked",
       zen5_cpu(),
       probes(),
       "glibc.cpu.hwcaps=-AVX2",
       false,
       true,
       false,
       {"AVX2"}},
      {"Zen5WithOsxsaveMasked",
       zen5_cpu(),
       probes(),
       "glibc.cpu.hwcaps=-OSXSAVE",
       false,
       true,
       false,
       {"XSAVE"}},
      {"Zen5WithAvx512vlMasked",
       zen5_cpu(),
       probes(),
       "glibc.cpu.hwcaps=-AVX512VL",
       true,
       true,
       false,
       {}},
      {"Zen5WithF16cMaskedInVain",
       zen5_cpu(),
       probes(),
       "glibc.cpu.hwcaps=-F16C",
       true,
       true,
       true,
       {}},
      {"Qemu64",
       qemu64_cpu(),
       probes(),
       nullptr,
       false,
       false,
       false,
       {"POPCNT", "SSSE3", "SSE4.1", "SSE4.2", "AVX", "AVX2", "BMI1", "BMI2", "F16C", "FMA",
        "LZCNT", "MOVBE", "XSAVE"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    os_facts os = linux_with({});
    if (entry.tunables != nullptr) {
      os = with_tunables(os, entry.tunables);
    }
    const explain_answer answer = explain(entry.cpu, entry.answers, os);
    EXPECT_EQ(answer.levels[3].supported, entry.v3_supported);
    EXPECT_EQ(answer.levels[3].runs, entry.v3_runs);
    EXPECT_EQ(answer.levels[4].supported, entry.v4_supported);
    std::vector<std::string> missing;
    for (const int feature : answer.levels[3].missing) {
      missing.push_back(feature_name(feature));
    }
    EXPECT_EQ(missing, entry.v3_missing);
    // The loader's masks leave the processor's own level alone.
    EXPECT_EQ(answer.highest_allowed, x86_64_level());
  }
}

// x86-64-v2 at SSE4.2's boundary, on Intel's line from Core 2 to Nehalem:
// Penryn added SSE4.1 alone, Nehalem SSE4.2 and POPCNT.
TEST(ExplainLevels, X86_64V2FromConroeToNehalem) {
  const struct {
    const char* name;
    fake_cpu cpu;
    std::vector<std::string> v2_missing;
  } cases[] = {
      {"Conroe", conroe_cpu(), {"POPCNT", "SSE4.1", "SSE4.2"}},
      {"Penryn", penryn_cpu(), {"POPCNT", "SSE4.2"}},
      {"Nehalem", nehalem_cpu(), {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const explain_answer answer = explain(entry.cpu, probes(), linux_with({}));
    EXPECT_TRUE(answer.levels[1].supported);
    std::vector<std::string> missing;
    for (const int feature : answer.levels[2].missing) {
      missing.push_back(feature_name(feature));
    }
    EXPECT_EQ(missing, entry.v2_missing);
    EXPECT_EQ(answer.levels[2].supported, entry.v2_missing.empty());
    EXPECT_EQ(answer.levels[2].runs, entry.v2_missing.empty());
    EXPECT_FALSE(answer.levels[3].supported);
  }
}

}  // namespace
