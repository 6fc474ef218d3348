// The real probes, the one code that executes CPUID and XGETBV, read against
// /proc/cpuinfo, where the kernel shows what its own CPUID found: every
// register of every leaf the program asks must arrive where it belongs.
#include "avx_report/cpu/processor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "avx_report/cpu/x86_features.h"

namespace {

using namespace avx_report;

// The first processor's "name : value" lines, and its flags as a set.
struct cpuinfo {
  std::string vendor, family, model, stepping, clflush_size;
  std::set<std::string> flags;
};

cpuinfo read_cpuinfo() {
  std::ifstream file("/proc/cpuinfo");
  cpuinfo info;
  std::string line;
  while (std::getline(file, line) && !line.empty()) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    std::string name = line.substr(0, colon);
    name.erase(name.find_last_not_of(" \t") + 1);
    const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
    if (name == "vendor_id") {
      info.vendor = value;
    } else if (name == "cpu family") {
      info.family = value;
    } else if (name == "model") {
      info.model = value;
    } else if (name == "stepping") {
      info.stepping = value;
    } else if (name == "clflush size") {
      info.clflush_size = value;
    } else if (name == "flags") {
      std::istringstream words(value);
      std::string flag;
      while (words >> flag) {
        info.flags.insert(flag);
      }
    }
  }
  return info;
}

class RealProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    info = read_cpuinfo();
    if (info.vendor.empty() || info.flags.empty()) {
      GTEST_FAIL() << "/proc/cpuinfo has no vendor or flags to compare with (is /proc mounted?)";
    }
  }
  bool has(const char* flag) const { return info.flags.count(flag) != 0; }
  cpuinfo info;
};

TEST_F(RealProcessor, Leaf0HoldsTheHighestLeafAndTheVendorInEbxEdxEcx) {
  cpuid_words leaf0 = {0, 0, 0, 0};
  query_cpuid(0, 0, leaf0);
  char vendor[13] = {};
  memcpy(vendor, &leaf0[cpuid_ebx], 4);
  memcpy(vendor + 4, &leaf0[cpuid_edx], 4);
  memcpy(vendor + 8, &leaf0[cpuid_ecx], 4);
  EXPECT_EQ(vendor, info.vendor);
  EXPECT_GE(leaf0[cpuid_eax], 1u);
}

TEST_F(RealProcessor, Leaf1HoldsTheSignatureTheLineSizeAndTheFeatureBits) {
  cpuid_words leaf1 = {0, 0, 0, 0};
  query_cpuid(1, 0, leaf1);
  const uint32_t signature = leaf1[cpuid_eax];
  uint32_t family = (signature >> 8) & 0xf;
  uint32_t model = (signature >> 4) & 0xf;
  if (family == 0xf) {
    family += (signature >> 20) & 0xff;
  }
  if (family >= 6) {
    model += ((signature >> 16) & 0xf) << 4;
  }
  EXPECT_EQ(std::to_string(family), info.family);
  EXPECT_EQ(std::to_string(model), info.model);
  EXPECT_EQ(std::to_string(signature & 0xf), info.stepping);
  // EBX bits 8-15: the CLFLUSH line size in 8-byte units.
  EXPECT_EQ(std::to_string(((leaf1[cpuid_ebx] >> 8) & 0xff) * 8), info.clflush_size);

  const struct {
    cpuid_register reg;
    int bit;
    const char* flag;
  } bits[] = {
      {cpuid_edx, 0, "fpu"},     {cpuid_edx, 15, "cmov"},   {cpuid_edx, 25, "sse"},
      {cpuid_edx, 26, "sse2"},   {cpuid_ecx, 0, "pni"},     {cpuid_ecx, 9, "ssse3"},
      {cpuid_ecx, 19, "sse4_1"}, {cpuid_ecx, 20, "sse4_2"}, {cpuid_ecx, 23, "popcnt"},
  };
  for (const auto& entry : bits) {
    EXPECT_EQ((leaf1[entry.reg] >> entry.bit) & 1, has(entry.flag) ? 1u : 0u) << entry.flag;
  }
}

TEST_F(RealProcessor, Leaf7SubleafZeroHoldsTheBmiAndErmsBits) {
  cpuid_words leaf0 = {0, 0, 0, 0};
  query_cpuid(0, 0, leaf0);
  if (leaf0[cpuid_eax] < 7) {
    GTEST_SKIP() << "this processor has no leaf 7";
  }
  cpuid_words leaf7 = {0, 0, 0, 0};
  query_cpuid(7, 0, leaf7);
  const struct {
    int bit;
    const char* flag;
  } bits[] = {{3, "bmi1"}, {8, "bmi2"}, {9, "erms"}};
  for (const auto& entry : bits) {
    EXPECT_EQ((leaf7[cpuid_ebx] >> entry.bit) & 1, has(entry.flag) ? 1u : 0u) << entry.flag;
  }
}

// The kernel lists avx only where the processor offers it and XCR0 holds
// the SSE and YMM states, which is what the low bits of read_xcr0 must show.
TEST_F(RealProcessor, Xcr0HoldsTheStatesTheKernelEnabled) {
  cpuid_words leaf1 = {0, 0, 0, 0};
  query_cpuid(1, 0, leaf1);
  if ((leaf1[cpuid_ecx] & (1u << 27)) == 0) {
    GTEST_SKIP() << "the OS has not enabled XSAVE: XGETBV does not exist here";
  }
  const uint64_t xcr0 = read_xcr0();
  EXPECT_EQ(xcr0 & 1, 1u) << "the x87 state is always enabled";
  const bool avx_usable = (leaf1[cpuid_ecx] & (1u << 28)) != 0 && (xcr0 & 6) == 6;
  EXPECT_EQ(avx_usable, has("avx"));
}

// The table's Linux names are the kernel's: each flag stands in
// /proc/cpuinfo exactly where the feature is usable here (the kernel shows
// none it cannot use, and on this machine hides none it can).
TEST_F(RealProcessor, TheFeatureTablesLinuxNamesAreTheKernelsFlags) {
  // Linux hides RDSEED on AMD's Zen 5 for an erratum of its 16- and 32-bit
  // forms, whatever CPUID says.
  const bool zen5 = info.vendor == "AuthenticAMD" && info.family == "26";
  int named = 0;
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* flag = feature_linux_name(feature);
    if (flag == nullptr || (zen5 && feature == feature_rdseed)) {
      continue;
    }
    ++named;
    EXPECT_EQ(feature_usable(feature) == 1, has(flag)) << feature_name(feature) << " as " << flag;
  }
  EXPECT_GE(named, 20);
}

}  // namespace
