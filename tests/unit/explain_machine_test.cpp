// The facts avx_explain gathers: what the OS publishes, read from its
// text, and the processor's names and signature.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "explain_fixture.h"

namespace {

using namespace avx_report;

TEST(OsFacts, KeepsOnlyTheWordsThatChangeTheAnswers) {
  const os_facts os = linux_with(
      {"BOOT_IMAGE=/vmlinuz", "noxsave", "tsx=on", "quiet", "clearcpuid=avx,avx2",
       "mitigations=off", "gather_data_sampling=force", "noxsaveopt", "clearcpuid=pku", "tsx=off"});
  EXPECT_EQ(os.words, (std::vector<std::string>{"noxsave", "clearcpuid=avx,avx2", "mitigations=off",
                                                "gather_data_sampling=force", "clearcpuid=pku"}));
  // tsx= only where TSX is withdrawn, which its cause says: the last, as
  // the kernel reads it.
  EXPECT_EQ(os.tsx_word, "tsx=off");
}

TEST(OsFacts, TheFirstProcessorOfProcCpuinfo) {
  const cpuinfo_facts cpuinfo = parse_cpuinfo(
      "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 60\n"
      "model name\t: Intel(R) Core(TM) i7-4770\nflags\t\t: fpu  sse2 avx2\n\n"
      "processor\t: 1\nvendor_id\t: Other\nflags\t\t: avx512f\n");
  EXPECT_TRUE(cpuinfo.readable);
  EXPECT_EQ(cpuinfo.vendor, "GenuineIntel");
  EXPECT_EQ(cpuinfo.family, 6);
  EXPECT_EQ(cpuinfo.model, 60);
  EXPECT_EQ(cpuinfo.flags, (std::vector<std::string>{"fpu", "sse2", "avx2"}));
  EXPECT_EQ(parse_cpuinfo("").family, -1);
}

TEST(ExplainFacts, ProcessorNamesAndSignature) {
  const struct {
    const char* name;
    fake_cpu cpu;
    const char* vendor;
    const char* brand;
    uint32_t family, model, stepping;
  } cases[] = {
      {"IntelPaddedBrand",
       with_brand(haswell_cpu(), "   Fake(R) Haswell CPU @ 3.40GHz               "), "GenuineIntel",
       "Fake(R) Haswell CPU @ 3.40GHz               ", 6, 60, 4},
      // Family 15 and up: the extended family adds, the extended model
      // counts (Zen 2: 0x00830f10).
      {"AmdZen2", with_register(zen3_cpu(), 1, cpuid_eax, 0x00830f10), "AuthenticAMD", "", 0x17,
       0x31, 0},
      {"AmdZen5", zen5_cpu(), "AuthenticAMD", "", 0x1a, 0x02, 1},
      {"Athlon64", athlon64_cpu(), "AuthenticAMD", "AMD Athlon(tm) 64 Processor 3200+", 0xf, 0x2c,
       2},
      // Below family 6 the extended model does not count.
      {"Family5", with_register(haswell_cpu(), 1, cpuid_eax, 0x00030521), "GenuineIntel", "", 5, 2,
       1},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const explain_answer answer =
        explain(under_hypervisor(entry.cpu, "Microsoft Hv"), probes(), windows());
    EXPECT_STREQ(answer.facts.vendor, entry.vendor);
    EXPECT_STREQ(answer.facts.brand, entry.brand);
    EXPECT_STREQ(answer.facts.hypervisor_signature, "Microsoft Hv");
    EXPECT_EQ(answer.facts.family, entry.family);
    EXPECT_EQ(answer.facts.model, entry.model);
    EXPECT_EQ(answer.facts.stepping, entry.stepping);
  }
}

}  // namespace
