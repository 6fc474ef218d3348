// The machine's answer where operators look, on fake processors: the
// Prometheus textfile, node-feature-discovery's feature file, the
// environment lines, and the options that choose them.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "explain/command_line/options.h"
#include "explain/output/machine_formats.h"
#include "explain_fixture.h"

namespace {

using namespace avx_report;

// Compares whole lines, so a metric name with the wrong value, or a line that merely contains the
// expected text, does not count. An expected "avx_report_x86_64_level 3" is not met by a line
// ending in 30.
bool has_line(const std::string& text, const std::string& line) {
  const std::vector<std::string> lines = lines_of(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The models are read off QEMU, which sets the hypervisor bit.
fake_cpu bare_metal(const fake_cpu& cpu) { return without(cpu, 1, cpuid_ecx, 1u << 31); }
// Bit 29 of EDX in leaf 0x80000001 is long mode. Without it not even x86-64-v1 holds, so this
// model gives the level 0 cases, and going through bare_metal it also gives the cases with no
// hypervisor.
fake_cpu no_long_mode() {
  return without(bare_metal(haswell_cpu()), 0x80000001, cpuid_edx, 1u << 29);
}

// Shared by the tests below as a starting point: a case that needs a missing bit or another XCR0
// derives its own model from this constant.
const fake_cpu kvm_haswell = under_hypervisor(haswell_cpu(), "KVMKVMKVM");
const fake_cpu kvm_nehalem = under_hypervisor(nehalem_cpu(), "KVMKVMKVM");

TEST(PrometheusFormat, GaugesOfLevelsFeaturesCausesAndTheHypervisor) {
  const std::string text = prometheus_text(explain(kvm_haswell, probes(), linux_with({})));
  // Each entry is a complete line, value included, so the entries ending in 0 also prove that an
  // unsupported level or unclaimed feature still gets its sample.
  for (const char* line : {
           "avx_report_x86_64_level 3",
           "avx_report_level_supported{level=\"x86-64-v3\"} 1",
           "avx_report_level_supported{level=\"x86-64-v4\"} 0",
           "avx_report_level_runs{level=\"x86-64-v3\"} 1",
           // Linux's spellings, as node_cpu_flag_info{flag} has them.
           "avx_report_feature_claimed{flag=\"avx2\"} 1",
           "avx_report_feature_claimed{flag=\"sse4_2\"} 1",
           "avx_report_feature_claimed{flag=\"lahf_lm\"} 1",
           "avx_report_feature_claimed{flag=\"avx512f\"} 0",
           "avx_report_feature_enabled{flag=\"avx2\"} 1",
           "avx_report_feature_runs{flag=\"avx2\"} 1",
           // No Linux flag: the table's name, as a flag would be written.
           "avx_report_feature_claimed{flag=\"avx_vnni_int8\"} 0",
           "avx_report_hypervisor_info{signature=\"KVMKVMKVM\"} 1",
       }) {
    EXPECT_TRUE(has_line(text, line)) << line << " is not in:\n" << text;
  }
  // Every cause named has its sample; which ones is the causes' tests' business.
  for (const found_cause& found : explain(kvm_haswell, probes(), linux_with({})).causes) {
    // The causes come from a second explain() with the same three inputs as the text above, so the
    // two can be matched by id. If those inputs ever differ, this loop compares two different
    // answers.
    EXPECT_TRUE(
        has_line(text, std::string("avx_report_cause_info{cause=\"") + found.cause->id + "\"} 1"));
  }
  // A feature without a register state of its own has no enabled sample.
  EXPECT_EQ(text.find("avx_report_feature_enabled{flag=\"popcnt\"}"), std::string::npos);
}

// A fact that is false is a sample of 0, not a missing one (an alert on
// "== 0" must fire); only what does not apply to a feature has none.
TEST(PrometheusFormat, FalseIsASampleOfZero) {
  // The three cases part the facts from each other. With the YMM state off, enabled, runs and both
  // v3 samples fall to 0. With AVX2 refused, enabled and level_supported stay 1 while both runs
  // samples fall to 0. With no probe, the feature's runs sample disappears.
  const struct {
    const char* name;
    fake_cpu cpu;
    probes answers;
    std::vector<const char*> lines;
    // Sample names with their labels but no value, since they are searched for as substrings:
    // whatever value followed, the sample would be found and the case would fail.
    std::vector<const char*> absent;
  } cases[] = {
      {"YmmStateOff",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       {"avx_report_feature_enabled{flag=\"avx2\"} 0", "avx_report_feature_enabled{flag=\"fma\"} 0",
        "avx_report_feature_runs{flag=\"avx2\"} 0",
        "avx_report_level_supported{level=\"x86-64-v3\"} 0",
        "avx_report_level_runs{level=\"x86-64-v3\"} 0"},
       {}},
      {"Avx2Refused",
       kvm_haswell,
       probes().refused(feature_avx2),
       {"avx_report_feature_enabled{flag=\"avx2\"} 1", "avx_report_feature_runs{flag=\"avx2\"} 0",
        "avx_report_level_supported{level=\"x86-64-v3\"} 1",
        "avx_report_level_runs{level=\"x86-64-v3\"} 0"},
       {}},
      {"Avx2WithoutAProbe",
       kvm_haswell,
       probes().changed(feature_avx2, -1),
       {"avx_report_feature_enabled{flag=\"avx2\"} 1"},
       {"avx_report_feature_runs{flag=\"avx2\"}"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string text = prometheus_text(explain(entry.cpu, entry.answers, linux_with({})));
    for (const char* line : entry.lines) {
      EXPECT_TRUE(has_line(text, line)) << line << " is not in:\n" << text;
    }
    for (const char* sample : entry.absent) {
      EXPECT_EQ(text.find(sample), std::string::npos) << sample;
    }
  }
}

TEST(PrometheusFormat, EachFamilyDeclaredOnceBeforeItsSamplesAndNoTimestamps) {
  // One metric name, at most one label, a space and an unsigned integer. As regex_match must
  // consume the whole line, a timestamp after the value fails. Inside the quotes a backslash
  // counts only together with the character after it, so a bare quote or a lone trailing backslash
  // fails too.
  const std::regex sample(R"(([a-z_0-9]+)(\{[a-z_]+="([^"\\]|\\.)*"\})? [0-9]+)");
  // The models vary which families appear: with and without a hypervisor, level 0, and a signature
  // holding a quote, a backslash and a newline.
  for (const auto& model : {kvm_haswell, kvm_nehalem, haswell_cpu(), no_long_mode(),
                            under_hypervisor(haswell_cpu(), "A\"B\\C\nD")}) {
    const std::string text = prometheus_text(explain(model, probes(), linux_with({})));
    std::set<std::string> helped;
    std::set<std::string> typed;
    // The family of the latest HELP line. TYPE lines and samples must both name it, so samples of
    // one family cannot be mixed into another's, and a sample ahead of the first HELP meets an
    // empty name and fails.
    std::string current;
    for (const std::string& line : lines_of(text)) {
      std::smatch found;
      if (line.rfind("# HELP ", 0) == 0) {
        // "# HELP " is 7 characters long; the name runs from there to the next space, where the
        // help text begins.
        current = line.substr(7, line.find(' ', 7) - 7);
        EXPECT_TRUE(helped.insert(current).second) << "declared twice: " << line;
      } else if (line.rfind("# TYPE ", 0) == 0) {
        EXPECT_EQ(line, "# TYPE " + current + " gauge");
        typed.insert(current);
      } else {
        // An ASSERT, because the next check reads the first capture, which holds the metric name
        // only after a match.
        ASSERT_TRUE(std::regex_match(line, found, sample)) << "not a sample: " << line;
        EXPECT_EQ(found[1].str(), current) << line;
        // A family enters typed only at its TYPE line, so a sample that follows HELP directly
        // fails here.
        EXPECT_TRUE(typed.count(current) == 1) << line;
      }
    }
  }
}

TEST(PrometheusFormat, LabelValuesAreEscapedAndTheLevelIsZeroWithoutLongMode) {
  const std::string odd = prometheus_text(
      explain(under_hypervisor(haswell_cpu(), "A\"B\\C\nD"), probes(), linux_with({})));
  // The signature's 7 characters become 10, as the quote, the backslash and the newline are each
  // written as two. A raw newline would break the sample across two lines.
  EXPECT_TRUE(has_line(odd, "avx_report_hypervisor_info{signature=\"A\\\"B\\\\C\\nD\"} 1")) << odd;
  const std::string bare = prometheus_text(explain(no_long_mode(), probes(), linux_with({})));
  EXPECT_TRUE(has_line(bare, "avx_report_x86_64_level 0"));
  EXPECT_TRUE(has_line(bare, "avx_report_level_supported{level=\"x86-64-v1\"} 0"));
  // Searches for the bare family name, so its HELP and TYPE lines must be absent as well as its
  // sample.
  EXPECT_EQ(bare.find("avx_report_hypervisor_info"), std::string::npos);
}

TEST(NfdFormat, ExpiryFirstThenLabelsByKubernetesRules) {
  const std::regex name_rule(R"([A-Za-z0-9]([-A-Za-z0-9_.]*[A-Za-z0-9])?)");
  // The name rule made optional as a whole: a label's value may be empty, its name may not.
  const std::regex value_rule(R"(([A-Za-z0-9]([-A-Za-z0-9_.]*[A-Za-z0-9])?)?)");
  // The last two signatures are the hard ones: one has no letter or digit at all, the other begins
  // with a space and ends with a colon, though a value must begin and end with a letter or digit.
  for (const auto& model :
       {kvm_haswell, kvm_nehalem, no_long_mode(), under_hypervisor(haswell_cpu(), "Microsoft Hv"),
        under_hypervisor(haswell_cpu(), "--\x01\x7f  ."),
        under_hypervisor(haswell_cpu(), " Spaced:out:")}) {
    // With now at 0 the expiry is the duration itself: 3600 seconds after the epoch is 01:00:00 on
    // 1970-01-01.
    const std::string text = nfd_text(explain(model, probes(), linux_with({})), 0, 3600);
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "# +expiry-time=1970-01-01T01:00:00Z");
    EXPECT_LT(text.size(), 65536u);
    std::set<std::string> names;
    for (size_t i = 1; i < lines.size(); ++i) {
      // Splits at the first equals sign; a second one would land in the value, where value_rule
      // rejects it.
      const size_t equals = lines[i].find('=');
      ASSERT_NE(equals, std::string::npos) << lines[i];
      const std::string name = lines[i].substr(0, equals);
      const std::string value = lines[i].substr(equals + 1);
      // The patterns set no length, so the limit of 63 characters is checked beside them, here and
      // for the value.
      EXPECT_TRUE(std::regex_match(name, name_rule) && name.size() <= 63) << lines[i];
      EXPECT_TRUE(std::regex_match(value, value_rule) && value.size() <= 63) << lines[i];
      EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    }
  }
}

TEST(NfdFormat, OneLabelPerFact) {
  const std::string nehalem = nfd_text(explain(kvm_nehalem, probes(), linux_with({})), 0, 60);
  // Levels above the machine's own are written as false rather than left out: Nehalem is level 2,
  // so v3 and v4 still have their labels.
  for (const char* line :
       {"avx-report.x86-64-level=2", "avx-report.x86-64-v1=true", "avx-report.x86-64-v2=true",
        "avx-report.x86-64-v3=false", "avx-report.x86-64-v4=false",
        "avx-report.cause.vm-model-lacks-avx=true", "avx-report.hypervisor=KVMKVMKVM",
        "avx-report.usable.sse4_2=true", "avx-report.usable.avx2=false"}) {
    EXPECT_TRUE(has_line(nehalem, line)) << line << " is not in:\n" << nehalem;
  }
  // A space is not allowed in a label's value, so the one in this signature comes out as a hyphen.
  EXPECT_TRUE(has_line(
      nfd_text(explain(under_hypervisor(haswell_cpu(), "Microsoft Hv"), probes(), linux_with({})),
               0, 60),
      "avx-report.hypervisor=Microsoft-Hv"));
  // Without a hypervisor the label stays and says none, unlike the Prometheus text, which drops
  // the whole family.
  EXPECT_TRUE(
      has_line(nfd_text(explain(bare_metal(haswell_cpu()), probes(), linux_with({})), 0, 60),
               "avx-report.hypervisor=none"));
  // A feature claimed and enabled but refused when run is not usable.
  EXPECT_TRUE(has_line(
      nfd_text(explain(haswell_cpu(), probes().refused(feature_avx2), linux_with({})), 0, 60),
      "avx-report.usable.avx2=false"));
}

TEST(NfdFormat, TheExpiryIsUtcInRfc3339) {
  // Only the first line matters here, so the processor is arbitrary. Each call below splits the
  // wanted moment into now and a duration, which shows that the two are added.
  const auto expiry_line = [](std::time_t now, long expiry) {
    return lines_of(nfd_text(explain(haswell_cpu(), probes(), linux_with({})), now, expiry))[0];
  };
  // 951782400 is midnight on 29 February 2000, a leap day in a century year; now is one day
  // earlier.
  EXPECT_EQ(expiry_line(951782400 - 86400, 86400), "# +expiry-time=2000-02-29T00:00:00Z");
  EXPECT_EQ(expiry_line(1798761599 - 3L * 86400, 3L * 86400),
            "# +expiry-time=2026-12-31T23:59:59Z");
  // The last second a 32-bit time_t holds, as on i686.
  EXPECT_EQ(expiry_line(2147483647 - 86400, 86400), "# +expiry-time=2038-01-19T03:14:07Z");
  // One second before midnight plus one second must carry into the next day.
  EXPECT_EQ(expiry_line(1798243200 - 1, 1), "# +expiry-time=2026-12-26T00:00:00Z");
}

TEST(EnvFormat, TheLevelInEachSpelling) {
  const struct {
    const char* name;
    fake_cpu cpu;
    os_facts os;
    // The complete output, not a line to look for: the order of the three variables, the final
    // newline and the absence of anything else are all part of the comparison.
    const char* lines;
  } cases[] = {
      {"Haswell", kvm_haswell, linux_with({}),
       "X86_64_LEVEL=3\nGOAMD64=v3\nOCI_PLATFORM=linux/amd64/v3\n"},
      {"SkylakeSp", skylake_sp_cpu(), linux_with({}),
       "X86_64_LEVEL=4\nGOAMD64=v4\nOCI_PLATFORM=linux/amd64/v4\n"},
      {"Nehalem", kvm_nehalem, linux_with({}),
       "X86_64_LEVEL=2\nGOAMD64=v2\nOCI_PLATFORM=linux/amd64/v2\n"},
      // containerd's normal form of v1 carries no variant.
      {"Kvm64", under_hypervisor(kvm64_cpu(), "KVMKVMKVM"), linux_with({}),
       "X86_64_LEVEL=1\nGOAMD64=v1\nOCI_PLATFORM=linux/amd64\n"},
      {"NoLongMode", no_long_mode(), linux_with({}),
       "X86_64_LEVEL=0\nGOAMD64=\nOCI_PLATFORM=linux/386\n"},
      // As the loader judges it: a masked AVX2 takes v3 away.
      {"HaswellMaskedAvx2", kvm_haswell, with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
       "X86_64_LEVEL=2\nGOAMD64=v2\nOCI_PLATFORM=linux/amd64/v2\n"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(env_text(explain(entry.cpu, probes(), entry.os)), entry.lines);
  }
}

// A feature is usable for NFD where CPUID claims it, the OS enables its
// state and it is not refused when run: one without a probe (an answer of
// -1, as for FSGSBASE) is usable; one that runs unclaimed is not.
TEST(NfdFormat, UsableIsClaimedEnabledAndNotRefused) {
  // AES is bit 25 of ECX in CPUID leaf 1; clearing it gives a processor that does not claim AES,
  // whatever its probe answers.
  const uint32_t aes = 1u << 25;
  // AES is tried with each probe answer, claimed and unclaimed. NoProbeUnclaimed shows that a
  // missing probe does not stand in for a claim. StateOff uses AVX, as XCR0 0x3 enables only the
  // x87 and SSE states.
  const struct {
    const char* name;
    fake_cpu cpu;
    probes answers;
    const char* line;
  } cases[] = {
      {"Runs", kvm_haswell, probes(), "avx-report.usable.aes=true"},
      {"NoProbe", kvm_haswell, probes().changed(feature_aes, -1), "avx-report.usable.aes=true"},
      {"Refused", kvm_haswell, probes().refused(feature_aes), "avx-report.usable.aes=false"},
      {"RunsUnclaimed", without(kvm_haswell, 1, cpuid_ecx, aes), probes().running(feature_aes),
       "avx-report.usable.aes=false"},
      {"NoProbeUnclaimed", without(kvm_haswell, 1, cpuid_ecx, aes),
       probes().changed(feature_aes, -1), "avx-report.usable.aes=false"},
      {"StateOff", with_xcr0(kvm_haswell, 0x3), probes(), "avx-report.usable.avx=false"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const std::string text = nfd_text(explain(entry.cpu, entry.answers, linux_with({})), 0, 60);
    EXPECT_TRUE(has_line(text, entry.line)) << text;
  }
}

}  // namespace
