// The views avx_explain judges beside CPUID: the loader's tunables, the
// kernel's clearcpuid= and /proc/cpuinfo, the platform and the processor's
// names; and the levels as the loader and the probes judge them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explain/views/kernel_command_line.h"
#include "explain/views/loader_tunables.h"
#include "explain/views/processor_lines.h"
#include "explain_fixture.h"

namespace {

using namespace avx_report;

std::vector<std::string> masked_names(const loader_masks& masks) {
  return names_where(masks.masked);
}

// As glibc 2.36's loader reads them (tests/e2e/explain_edges.sh holds each
// such string to ld.so --help).
TEST(LoaderTunables, ReadAsTheLoaderReadsThem) {
  const struct {
    const char* tunables;
    std::vector<std::string> masked;
    std::vector<std::string> ignored;
  } cases[] = {
      {"glibc.cpu.hwcaps=-AVX2", {"AVX2"}, {}},
      {"glibc.cpu.hwcaps=-AVX512F,-AVX2", {"AVX2", "AVX512F"}, {}},
      // The last of a name wins.
      {"glibc.cpu.hwcaps=-AVX2:glibc.cpu.hwcaps=-AVX512F", {"AVX512F"}, {}},
      {"glibc.cpu.hwcaps=-SSE4_1,-SSE4_2:glibc.cpu.hwcaps=-AVX2", {"AVX2"}, {}},
      {"glibc.cpu.hwcaps=-AVX2:glibc.cpu.hwcaps=", {}, {}},
      // Only "-NAME", NAME in the loader's spelling and case, masks.
      {"glibc.cpu.hwcaps=+AVX2,AVX2,-avx2,--AVX2,-AVX22",
       {},
       {"+AVX2", "AVX2", "-avx2", "--AVX2", "-AVX22"}},
      {"glibc.cpu.hwcaps= -AVX2,-AVX2 ", {}, {" -AVX2", "-AVX2 "}},
      {"glibc.cpu.hwcaps=-AVX2=x", {}, {"-AVX2=x"}},
      {"glibc.cpu.hwcaps=,-AVX2,,-SSE4_2,", {"SSE4.2", "AVX2"}, {}},
      // Names the loader takes and leaves the levels alone with, -XSAVE
      // among them where XSAVEC saves the vector registers in its place.
      {"glibc.cpu.hwcaps=-F16C,-XSAVE,-CMPXCHG16B,-LAHF64_SAHF64,-SSE3",
       {},
       {"-F16C", "-XSAVE", "-CMPXCHG16B", "-LAHF64_SAHF64", "-SSE3"}},
      {"glibc.cpu.hwcaps=-XSAVEC", {}, {"-XSAVEC"}},
      {"glibc.cpu.hwcaps=-OSXSAVE,-CX8", {"CX8", "XSAVE"}, {}},
      // Other tunables around it, and items without a value.
      {"foo:glibc.malloc.check=1:glibc.cpu.hwcaps=-POPCNT:x=y=z", {"POPCNT"}, {}},
      {"GLIBC.CPU.HWCAPS=-AVX2: glibc.cpu.hwcaps=-AVX2:glibc.cpu.hwcaps", {}, {}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.tunables);
    const loader_masks masks = read_loader_masks(entry.tunables, true);
    EXPECT_EQ(masked_names(masks), entry.masked);
    EXPECT_EQ(masks.ignored, entry.ignored);
  }
  EXPECT_FALSE(read_loader_masks("glibc.malloc.check=1", true).hwcaps_set);
}

// Without XSAVEC, or with it masked too, -XSAVE leaves the loader no way to
// save the vector registers: glibc gives up what needs them.
TEST(LoaderTunables, XsaveMaskedWithNothingInItsPlace) {
  const std::vector<std::string> vector_features = {
      "AVX", "AVX2", "F16C", "FMA", "AVX512F", "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512VL"};
  const loader_masks without_xsavec = read_loader_masks("glibc.cpu.hwcaps=-XSAVE", false);
  EXPECT_TRUE(without_xsavec.no_vector_state);
  EXPECT_EQ(masked_names(without_xsavec), vector_features);
  EXPECT_TRUE(without_xsavec.ignored.empty());
  const loader_masks both = read_loader_masks("glibc.cpu.hwcaps=-XSAVEC,-XSAVE", true);
  EXPECT_EQ(masked_names(both), vector_features);
  EXPECT_TRUE(masked_names(read_loader_masks("glibc.cpu.hwcaps=-XSAVE", true)).empty());
}

TEST(KernelWords, TheClearcpuidTheKernelReads) {
  const struct {
    std::vector<const char*> words;
    const char* used;
    size_t instances;
    std::vector<std::string> features;  // each entry's, "-" where none, or its place
  } cases[] = {
      {{"clearcpuid=avx"}, "clearcpuid=avx", 1, {"AVX"}},
      {{"clearcpuid=pku", "quiet", "clearcpuid=avx2,sse4_2"},
       "clearcpuid=avx2,sse4_2",
       2,
       {"AVX2", "SSE4.2"}},
      // word x 32 + bit: 4 (leaf 1 ECX) x 32 + 28, 9 (leaf 7 EBX) x 32 + 5,
      // 4 x 32 + 26, 0 (leaf 1 EDX) x 32 + 26, 6 (0x80000001 ECX) x 32 + 5.
      {{"clearcpuid=156,293,154,26,197"},
       "clearcpuid=156,293,154,26,197",
       1,
       {"AVX", "AVX2", "XSAVE", "SSE2", "LZCNT"}},
      {{"clearcpuid=lahf_lm,abm,pni,cx16"},
       "clearcpuid=lahf_lm,abm,pni,cx16",
       1,
       {"LAHF-SAHF", "LZCNT", "SSE3", "CMPXCHG16B"}},
      // A bit of a register the table has no feature at; a word of Linux's
      // own; a name the table does not know; leaf 7 EBX bit 29, SHA.
      {{"clearcpuid=289,100,tsc_adjust,317,sha_ni"},
       "clearcpuid=289,100,tsc_adjust,317,sha_ni",
       1,
       {"CPUID leaf 0x7 EBX bit 1", "a flag of Linux's own", "-", "SHA", "SHA"}},
      {{"clearcpuid=,avx,,"}, "clearcpuid=,avx,,", 1, {"AVX"}},
  };
  for (const auto& entry : cases) {
    const clearcpuid_use use = read_clearcpuid(linux_with(entry.words));
    SCOPED_TRACE(entry.used);
    EXPECT_TRUE(use.present);
    EXPECT_EQ(use.word, entry.used);
    EXPECT_EQ(use.instances, entry.instances);
    std::vector<std::string> features;
    for (const clearcpuid_entry& cleared : use.entries) {
      features.push_back(cleared.feature >= 0    ? feature_name(cleared.feature)
                         : cleared.place.empty() ? "-"
                                                 : cleared.place);
    }
    EXPECT_EQ(features, entry.features);
  }
  EXPECT_FALSE(read_clearcpuid(linux_with({"noxsave"})).present);
  // What clearing does to the register states, through the kernel's
  // dependencies.
  const clearcpuid_use avx512f = read_clearcpuid(linux_with({"clearcpuid=avx512f"}));
  EXPECT_TRUE(clears_state(avx512f, state_zmm));
  EXPECT_FALSE(clears_state(avx512f, state_ymm));
  const clearcpuid_use avx = read_clearcpuid(linux_with({"clearcpuid=156"}));
  EXPECT_TRUE(clears_state(avx, state_ymm) && clears_state(avx, state_zmm));
  EXPECT_FALSE(clears_state(avx, state_osxsave));
  EXPECT_EQ(entries_clearing_state(avx, state_ymm), "156 (AVX)");
  EXPECT_FALSE(clears_state(read_clearcpuid(linux_with({"clearcpuid=avx2"})), state_ymm));
}

// Each entry as Debian 12's Linux 6.1 (6.1.197) reads it: kstrtouint(entry,
// 10) first, so a '+' and leading zeros make a number and one above
// UINT_MAX is a name; numbers from NCAPINTS x 32 (22 x 32 there) clear
// nothing.
TEST(KernelWords, NumbersAsTheKernelReadsThem) {
  const struct {
    const char* entry;
    std::string meaning;  // the feature, its place, or "-" for a name the table lacks
    bool number;
  } cases[] = {
      {"00000000156", "AVX", true},
      {"+156", "AVX", true},
      {"+0293", "AVX2", true},
      {"00000000001", "CPUID leaf 0x1 EDX bit 1", true},
      {"+5", "CPUID leaf 0x1 EDX bit 5", true},
      // Word 19's last bit, then word 20 (CPUID 0x80000021 EAX), which
      // 6.1.0 did not have, and word 21, the last, Linux's own.
      {"639", "CPUID leaf 0x8000001f EAX bit 31", true},
      {"640", "CPUID leaf 0x80000021 EAX bit 0", true},
      {"703", "a flag of Linux's own", true},
      {"704", "beyond the 704 flags Debian 12's Linux 6.1 numbers: it clears nothing", true},
      {"65535", "beyond the 704 flags Debian 12's Linux 6.1 numbers: it clears nothing", true},
      {"99999", "beyond the 704 flags Debian 12's Linux 6.1 numbers: it clears nothing", true},
      {"4294967295", "beyond the 704 flags Debian 12's Linux 6.1 numbers: it clears nothing", true},
      {"4294967296", "too large a number for the kernel, and no flag's name: it clears nothing",
       false},
      {"000000000000000000000000156", "AVX", true},
      {"99999999999999999999999999",
       "too large a number for the kernel, and no flag's name: "
       "it clears nothing",
       false},
      {"-5", "-", false},
      {"+", "-", false},
      {"++5", "-", false},
      {"0x9c", "-", false},
      {"1e3", "-", false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.entry);
    const clearcpuid_use use =
        read_clearcpuid(linux_with({(std::string("clearcpuid=") + entry.entry).c_str()}));
    ASSERT_EQ(use.entries.size(), 1u);
    const clearcpuid_entry& read = use.entries[0];
    EXPECT_EQ(read.text, entry.entry);
    EXPECT_EQ(read.feature >= 0    ? feature_name(read.feature)
              : read.place.empty() ? "-"
                                   : read.place,
              entry.meaning);
    EXPECT_EQ(read.number, entry.number);
  }
  // What a number clears is named after it where it turns a state off,
  // each entry once.
  EXPECT_EQ(entries_clearing_state(read_clearcpuid(linux_with({"clearcpuid=avx,+156,avx,0156"})),
                                   state_ymm),
            "avx, +156 (AVX), 0156 (AVX)");
}

// The kernel copies 127 characters of the value: an entry cut there is
// read as what is left of it, and nothing after it is read at all.
TEST(KernelWords, OnlyWhatTheKernelsBufferHolds) {
  std::string value;
  while (value.size() < 124) {
    value += "pku,";
  }
  const clearcpuid_use whole =
      read_clearcpuid(linux_with({("clearcpuid=" + value + "avx").c_str()}));
  EXPECT_FALSE(whole.cut);
  ASSERT_EQ(whole.entries.size(), 32u);
  EXPECT_EQ(whole.entries.back().feature, feature_avx);
  const clearcpuid_use cut =
      read_clearcpuid(linux_with({("clearcpuid=" + value + "avx2,sse4_2").c_str()}));
  EXPECT_TRUE(cut.cut);
  ASSERT_EQ(cut.entries.size(), 32u);
  EXPECT_EQ(cut.entries.back().text, "avx");
  EXPECT_TRUE(clears(cut, feature_avx));
  EXPECT_FALSE(clears(cut, feature_avx2) || clears(cut, feature_sse42));
  // However long the word, no more entries than the buffer holds.
  std::string commas = "clearcpuid=";
  for (int i = 0; i < 1000; ++i) {
    commas += "1,";
  }
  EXPECT_EQ(read_clearcpuid(linux_with({commas.c_str()})).entries.size(), 64u);
}

// A number is word x 32 + bit, each word one CPUID register or a word of
// Linux's own flags (as cpufeatures.h of 6.1 lays them out): a number in
// every word up to 19, read as the feature at that register's bit or the
// place it points to.
TEST(KernelWords, EachWordIsItsCpuidRegister) {
  const struct {
    unsigned word, bit;
    const char* meaning;
  } cases[] = {
      {0, 26, "SSE2"},
      {1, 29, "LM"},
      {2, 0, "a flag of Linux's own"},
      {3, 0, "a flag of Linux's own"},
      {4, 20, "SSE4.2"},
      {5, 0, "a flag of Linux's own"},
      {6, 5, "LZCNT"},
      {6, 16, "FMA4"},
      {7, 0, "a flag of Linux's own"},
      {8, 0, "a flag of Linux's own"},
      {9, 16, "AVX512F"},
      {10, 1, "XSAVEC"},
      {10, 2, "CPUID leaf 0xd.1 EAX bit 2"},
      {11, 0, "a flag of Linux's own"},
      {12, 4, "AVX-VNNI"},
      {12, 0, "CPUID leaf 0x7.1 EAX bit 0"},
      {13, 0, "CLZERO"},
      {14, 0, "CPUID leaf 0x6 EAX bit 0"},
      {15, 0, "CPUID leaf 0x8000000a EDX bit 0"},
      {16, 1, "AVX512VBMI"},
      {16, 8, "GFNI"},
      {17, 0, "CPUID leaf 0x80000007 EBX bit 0"},
      {18, 8, "AVX512VP2INTERSECT"},
      {18, 23, "AVX512FP16"},
      {19, 0, "CPUID leaf 0x8000001f EAX bit 0"},
  };
  for (const auto& entry : cases) {
    const std::string number = std::to_string(entry.word * 32 + entry.bit);
    SCOPED_TRACE(number);
    const clearcpuid_use use = read_clearcpuid(linux_with({("clearcpuid=" + number).c_str()}));
    ASSERT_EQ(use.entries.size(), 1u);
    const clearcpuid_entry& read = use.entries[0];
    EXPECT_EQ(read.feature >= 0 ? feature_name(read.feature) : read.place, entry.meaning);
  }
}

}  // namespace

namespace {

// What runs the machine, from its signature and what else it sees: under a
// user-mode emulator /proc/cpuinfo is the host's, even where the host is of
// the emulated processor's vendor.
TEST(Platforms, WhatRunsTheMachine) {
  const struct {
    const char* name;
    fake_cpu cpu;
    os_facts os;
    platform_kind kind;
    const char* cloud;
  } cases[] = {
      {"QemuUserOnAnotherVendor", under_hypervisor(haswell_cpu(), "TCGTCGTCGTCG"),
       with_foreign_cpuinfo(linux_with({})), platform_kind::qemu_user, ""},
      // Zen 3's model 1 on a Zen 5 of model 1: the family alone differs.
      {"QemuUserOnTheSameVendor", under_hypervisor(zen3_cpu(), "TCGTCGTCGTCG"),
       [] {
         os_facts os = linux_with({});
         os.cpuinfo = parse_cpuinfo(
             "vendor_id\t: AuthenticAMD\ncpu family\t: 26\nmodel\t\t: 1\nflags\t\t: fpu\n");
         return os;
       }(),
       platform_kind::qemu_user, ""},
      {"QemuSystem", under_hypervisor(zen3_cpu(), "TCGTCGTCGTCG"),
       with_own_cpuinfo(linux_with({}), under_hypervisor(zen3_cpu(), "TCGTCGTCGTCG")),
       platform_kind::qemu_system, ""},
      {"QemuWithoutCpuinfo", under_hypervisor(zen3_cpu(), "TCGTCGTCGTCG"), windows(),
       platform_kind::qemu_tcg, ""},
      {"VirtualBoxThroughHyperV", under_hypervisor(haswell_cpu(), "Microsoft Hv"),
       with_dmi(linux_with({}), "innotek GmbH", "VirtualBox"), platform_kind::virtualbox, ""},
      {"GoogleOnKvm", under_hypervisor(haswell_cpu(), "KVMKVMKVM"),
       with_dmi(linux_with({}), "Google", "Google Compute Engine"), platform_kind::kvm,
       "Google Compute Engine"},
      {"BareMetal", without(haswell_cpu(), 1, cpuid_ecx, 1u << 31),
       with_dmi(linux_with({}), "Dell Inc.", "PowerEdge R740"), platform_kind::bare_metal, ""},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const explain_answer answer = explain(entry.cpu, probes(), entry.os);
    EXPECT_EQ(answer.where.kind, entry.kind);
    EXPECT_EQ(answer.where.cloud, entry.cloud);
  }
}

// AMD's family 15h by model, as AMD numbered its cores: Bulldozer at 0x00 to
// 0x0f, Piledriver at 0x10 to 0x2f, Steamroller at 0x30 to 0x5f, all with AVX
// and without AVX2, which Excavator, from 0x60 on, has.
TEST(ProcessorLines, AmdFamily15hByModel) {
  const char* no_avx2 = "Bulldozer, Piledriver and Steamroller cores have AVX but no AVX2";
  const struct {
    uint32_t model;
    const char* lacks_avx2;  // "" where the line has AVX2
  } cases[] = {
      {0x01, no_avx2}, {0x02, no_avx2}, {0x13, no_avx2}, {0x30, no_avx2}, {0x38, no_avx2},
      {0x5f, no_avx2}, {0x60, ""},      {0x65, ""},      {0x70, ""},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.model);
    explain_facts facts{};
    strcpy(facts.vendor, "AuthenticAMD");
    facts.family = 0x15;
    facts.model = entry.model;
    const std::string avx2 = processor_line_reason(facts, lacking::avx2);
    if (*entry.lacks_avx2 == '\0') {
      EXPECT_EQ(avx2, "");
    } else {
      EXPECT_NE(avx2.find(entry.lacks_avx2), std::string::npos) << avx2;
    }
    // Each model is of a line of its family: none is left without words.
    EXPECT_NE(processor_line_reason(facts, lacking::avx512).find("only from Zen 4"),
              std::string::npos);
  }
}

}  // namespace
