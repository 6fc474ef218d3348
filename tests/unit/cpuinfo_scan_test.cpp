// The NEON scan of a cpuinfo-style file, on small files written here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "avx_report/cpu/cpu_flags.h"
#include "test_environment.h"

namespace {

using namespace avx_report;

class CpuinfoFile {
 public:
  explicit CpuinfoFile(const std::string& content) {
    char name[] = "/tmp/cpuinfo_test_XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      const ssize_t written = write(fd, content.data(), content.size());
      (void)written;
      close(fd);
    }
  }
  ~CpuinfoFile() { unlink(path_.c_str()); }
  CpuinfoFile(const CpuinfoFile&) = delete;
  CpuinfoFile& operator=(const CpuinfoFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

struct scan_case {
  const char* name;
  std::string content;
  int expected;
};

void PrintTo(const scan_case& entry, std::ostream* out) { *out << entry.name; }

const std::string arm_features =
    "processor\t: 0\nBogoMIPS\t: 38.40\n"
    "Features\t: fp asimd evtstrm aes pmull sha1 sha2 crc32 cpuid\nCPU implementer\t: 0x41\n";

std::vector<scan_case> scan_cases() {
  // fgets with a limit of 511 hands out at most 510 characters per piece.
  const std::string past_limit = "Features\t:" + std::string(600, 'x') + " neon \n";
  const std::string neon_straddling =
      "Features\t:" + std::string(510 - 10 - 3, 'x') + " neon vfp\n";
  return {
      {"BlankAfter", "Features\t: half thumb fastmult vfp edsp neon vfpv3 tls\n", CPU_HAS_NEON},
      {"LastWordBeforeNewline", "Features\t: half thumb vfp edsp neon\n", CPU_HAS_NEON},
      {"SecondProcessorBlock", arm_features + "\n" + "Features\t: swp half neon vfpv4\n",
       CPU_HAS_NEON},
      {"NoNeonOnArm64", arm_features, 0},
      {"FirstNeonFollowedByLetter", "Features\t: half neonx vfp neon \n", 0},
      {"FirstNeonFollowedByTab", "Features\t: half neon\tvfp neon \n", 0},
      // The CR follows neon, unless text mode drops it (Windows).
      {"CrlfLineEnd", "Features\t: half thumb neon\r\n",
       text_mode_reads_crlf_as_lf ? CPU_HAS_NEON : 0},
      {"CrlfButBlankAfter", "Features\t: half neon vfp\r\n", CPU_HAS_NEON},
      {"GoesOnAfterALineThatFails", "Features\t: neonx neon \nFeatures\t: vfp neon \n",
       CPU_HAS_NEON},
      {"NotAFeaturesLine", "flags\t\t: fpu vme neon sse\nfeatures\t: neon \n", 0},
      {"NeonAtEndOfFileWithoutNewline", "Features\t: half thumb neon", 0},
      {"Empty", "", 0},
      {"ShortLines", "F\nFeat\n\n", 0},
      {"NoBlankBeforeNeon", "Features\t:neon \n", 0},
      // The tail of a long line is a piece of its own and no Features line.
      {"NeonPastTheReadLimit", past_limit, 0},
      {"NeonCutByTheReadLimit", neon_straddling, 0},
      {"NeonJustInsideTheReadLimit", "Features\t:" + std::string(500 - 10 - 6, 'x') + " neon \n",
       CPU_HAS_NEON},
      // The blank after neon as the last character a piece can hold (the
      // 510th), and as the first one past it (the 511th).
      {"BlankAfterNeonIsThe510thCharacter",
       "Features\t:" + std::string(510 - 10 - 6, 'x') + " neon \n", CPU_HAS_NEON},
      {"BlankAfterNeonIsThe511thCharacter",
       "Features\t:" + std::string(511 - 10 - 6, 'x') + " neon \n", 0},
      {"AllButTheLastLetterOfFeatures", "Featurex\t: half neon vfp\n", 0},
      {"BinaryWithNulBytes", std::string("Features\0 neon \n", 16) + "\x01\xff\xfe", 0},
      {"NeonAfterANulIsNotSeen", std::string("Features\t: a\0 neon \n", 20), 0},
  };
}

class ScanCpuinfoForNeon : public ::testing::TestWithParam<scan_case> {};

TEST_P(ScanCpuinfoForNeon, FindsNeonOnlyOnAFeaturesLine) {
  const CpuinfoFile file(GetParam().content);
  EXPECT_EQ(scan_cpuinfo_for_neon(file.path()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Files, ScanCpuinfoForNeon, ::testing::ValuesIn(scan_cases()),
                         [](const ::testing::TestParamInfo<scan_case>& info) {
                           return std::string(info.param.name);
                         });

TEST(ScanCpuinfoForNeonFile, ThatCannotBeOpenedYieldsZero) {
  EXPECT_EQ(scan_cpuinfo_for_neon("/nonexistent/cpuinfo"), 0);
}

// The lowest descriptor the process has free: every open file below it.
int lowest_free_descriptor(const char* any_file) {
  const int descriptor = open(any_file, O_RDONLY);
  const int lowest = descriptor;
  if (descriptor >= 0) {
    close(descriptor);
  }
  return lowest;
}

TEST(ScanCpuinfoForNeonFile, ClosesTheFileOnEveryPath) {
  const CpuinfoFile with_neon("Features\t: neon \n");
  const CpuinfoFile without_neon("Features\t: vfp\n");
  const int before = lowest_free_descriptor(with_neon.path());
  ASSERT_GE(before, 0);
  EXPECT_EQ(scan_cpuinfo_for_neon(with_neon.path()), CPU_HAS_NEON);  // found
  EXPECT_EQ(lowest_free_descriptor(with_neon.path()), before) << "after a file with neon";
  EXPECT_EQ(scan_cpuinfo_for_neon(without_neon.path()), 0);  // end of file
  EXPECT_EQ(lowest_free_descriptor(with_neon.path()), before) << "after a file without neon";
  // A folder opens on Linux, and its first read fails.
  EXPECT_EQ(scan_cpuinfo_for_neon("/"), 0);
  EXPECT_EQ(lowest_free_descriptor(with_neon.path()), before) << "after a read error";
}

#ifndef _WIN32
// This machine's own listing, long lines and all, read as the kernel makes
// it; an x86 kernel lists no Features line. The same text with an ARM
// Features line after it must then be found.
TEST(ScanCpuinfoForNeonFile, ReadsThisMachinesCpuinfo) {
  EXPECT_EQ(scan_cpuinfo_for_neon("/proc/cpuinfo"), 0);

  std::string listing;
  FILE* proc = fopen("/proc/cpuinfo", "r");
  ASSERT_NE(proc, nullptr);
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, proc)) > 0) {
    listing.append(chunk, got);
  }
  fclose(proc);
  ASSERT_NE(listing.find("flags"), std::string::npos) << listing;
  const CpuinfoFile copy(listing);
  EXPECT_EQ(scan_cpuinfo_for_neon(copy.path()), 0);
  const CpuinfoFile with_arm_line(listing + "Features\t: half thumb neon\n");
  EXPECT_EQ(scan_cpuinfo_for_neon(with_arm_line.path()), CPU_HAS_NEON);
}
#endif

}  // namespace
