// avx_explain's text and JSON from one answer: every text line within 80
// columns on every model the tests use, every value from outside escaped,
// the levels up to x86-64-v4, JSON that parses whatever the values hold,
// and what --run says of the instruction that killed a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture_stdout.h"
#include "env_guard.h"
#include "explain/output/json_output.h"
#include "explain/output/program_text.h"
#include "explain/output/text_output.h"
#include "explain/words/printable.h"
#include "explain_fixture.h"

namespace {

using namespace avx_report;

// print_text writes to standard output, so the text is captured from there and the checks see what
// a user would.
std::string text_of(const explain_answer& answer) {
  return capture_stdout([&] { print_text(answer, false); });
}

// The processor and the system are kept together because the causes, and so the printed lines,
// depend on both.
struct named_model {
  const char* name;
  fake_cpu cpu;
  os_facts os;
};

std::vector<named_model> models() {
  const os_facts busy = with_tunables(
      with_dmi(linux_with({"clearcpuid=pku,avx,avx2,sse4_2,156,293,sha_ni,xsave",
                           "gather_data_sampling=force", "mitigations=auto,nosmt"},
                          "Mitigation: AVX disabled, no microcode"),
               "A vendor whose name runs on and on and on and on", "A product name as long"),
      "glibc.cpu.hwcaps=-AVX2,-AVX512F,-F16C,-SSE4_2,-POPCNT,+something,-LAHF64_SAHF64");
  return {
      {"Haswell", under_hypervisor(haswell_cpu(), "KVMKVMKVM"), linux_with({})},
      {"Kvm64", under_hypervisor(kvm64_cpu(), "KVMKVMKVM"), linux_with({})},
      {"Conroe", conroe_cpu(), linux_with({})},
      {"PhenomII", phenom_ii_cpu(), linux_with({})},
      {"CeleronJ4125", celeron_j4125_cpu(), windows()},
      {"SkylakeSpZmmOff", with_xcr0(skylake_sp_cpu(), 0x7), linux_with({"clearcpuid=avx512f"})},
      {"AlderLake", alder_lake_cpu(),
       with_own_cpuinfo(linux_with({"clearcpuid=avx2"}), alder_lake_cpu(), {"avx2"})},
      {"Zen5Busy", with_xcr0(zen5_cpu(), 0x3), busy},
      {"QemuWithAvx2Refused", under_hypervisor(qemu64_cpu(), "TCGTCGTCGTCG"),
       with_foreign_cpuinfo(linux_with({}))},
      {"Zen5RdseedWithdrawn", under_hypervisor(zen5_cpu(), "KVMKVMKVM"),
       with_own_cpuinfo(linux_with({}), under_hypervisor(zen5_cpu(), "KVMKVMKVM"), {"rdseed"})},
      {"IceLakeTsxOff", under_hypervisor(icelake_sp_cpu(), "KVMKVMKVM"),
       with_tsx_state(with_own_cpuinfo(linux_with({"tsx=off"}),
                                       under_hypervisor(icelake_sp_cpu(), "KVMKVMKVM")),
                      "Mitigation: TSX disabled")},
  };
}

TEST(ExplainText, EveryLineFitsEightyColumns) {
  env_guard environment;
  environment.set("LIBYUV_DISABLE_AVX2", std::string(300, 'y').c_str());
  for (const named_model& model : models()) {
    for (const char* asked : {"", "x86-64-v4", "avx2,sse4_2,lahf_lm", "rdseed,rtm,hle"}) {
      SCOPED_TRACE(std::string(model.name) + " " + asked);
      const explain_answer answer = explain(model.cpu, probes(), model.os,
                                            asked[0] != '\0' ? required(asked) : default_need());
      const std::string text = text_of(answer);
      for (const std::string& line : lines_of(text)) {
        EXPECT_LE(columns(line), text_width) << line;
        EXPECT_EQ(line.find_last_not_of(' ') + 1, line.size()) << "trailing blanks: " << line;
      }
      // Every level, x86-64-v4 too, and every cause.
      for (int level = 1; level <= 4; ++level) {
        EXPECT_NE(text.find(std::string("\n  ") + level_name(level) + " "), std::string::npos)
            << text;
      }
      for (const found_cause& found : answer.causes) {
        EXPECT_NE(text.find(std::string("[") + found.cause->id + "]"), std::string::npos);
      }
    }
  }
}

// A value from outside cannot write to the terminal: control characters
// and invalid UTF-8 come out escaped or replaced, a long one in part.
TEST(ExplainText, ValuesFromOutsideAreEscapedAndShortened) {
  env_guard environment;
  // The literal is split before "2J" because a hexadecimal escape takes every hex digit after it
  // and would swallow the 2. C2 9B is valid UTF-8 for U+009B, which some terminals obey like
  // escape and a bracket; FF and FE can occur nowhere in UTF-8.
  environment.set("LIBYUV_DISABLE_AVX2",
                  "\x1b]0;title\x07\xc2\x9b"
                  "2J\xff\xfe tail");
  // Within Windows' limit for a variable, 32767 characters.
  const std::string long_value(20000, 'z');
  environment.set("LIBYUV_DISABLE_SSE2", long_value.c_str());
  const explain_answer answer =
      explain(with_brand(haswell_cpu(), "Brand\x1b[1mBold\x01"), probes(),
              with_dmi(linux_with({"clearcpuid=\x1b[2J"}), "Vendor\r\n", "Product\x7f"));
  const std::string text = text_of(answer);
  for (const char c : text) {
    // Plain char may be signed; bytes from 0x80 up would then be negative and be taken for control
    // characters.
    const unsigned char byte = static_cast<unsigned char>(c);
    EXPECT_TRUE(byte == '\n' || byte >= 0x20) << "a control character " << static_cast<int>(byte);
    EXPECT_NE(byte, 0x7f);
  }
  EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos) << "a C1 control character";
  EXPECT_NE(text.find("\\x1b]0;title\\x07\\u009b2J\xef\xbf\xbd\xef\xbf\xbd"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Brand\\x1b[1mBold\\x01"), std::string::npos);
  // The full size is told while fewer than 100 of the characters are shown.
  EXPECT_NE(text.find("(20000 bytes)"), std::string::npos);
  EXPECT_EQ(text.find(std::string(100, 'z')), std::string::npos);
  EXPECT_NE(text.find("Vendor\\x0d\\x0a"), std::string::npos);
}

// Each item of a list as long as its input, "+X0" to "+X9999" or "noxsave"
// 300 times.
std::string numbered(const char* prefix, int count, const char* separator) {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += (i == 0 ? "" : separator) + std::string(prefix) + std::to_string(i);
  }
  return items;
}

os_facts with_many_words(int count) {
  return linux_with(std::vector<const char*>(static_cast<size_t>(count), "noxsave"));
}

// The text with each wrapped value's lines joined (they go on under it,
// further in than the facts' labels).
std::string unwrapped(const std::string& text) {
  std::string joined;
  for (const std::string& line : lines_of(text)) {
    if (line.compare(0, 3, "   ") == 0) {
      joined += " " + line.substr(line.find_first_not_of(' '));
    } else {
      joined += (joined.empty() ? "" : "\n") + line;
    }
  }
  return joined + "\n";
}

// The line that begins with start, cut into what it names before " and N
// more" and N; false where it has no such end.
bool named_in_part(const std::string& text, const std::string& start, std::string& named,
                   int& more) {
  const size_t at = text.find(start);
  if (at == std::string::npos) {
    return false;
  }
  const std::string line = text.substr(at + start.size(), text.find('\n', at) - at - start.size());
  const size_t and_at = line.rfind(" and ");
  if (and_at == std::string::npos || line.size() < 5 ||
      line.compare(line.size() - 5, 5, " more") != 0) {
    return false;
  }
  named = line.substr(0, and_at);
  const std::string count = line.substr(and_at + 5, line.size() - 5 - and_at - 5);
  if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  more = std::stoi(count);
  return true;
}

// A list as long as its input (GLIBC_TUNABLES's items, the kernel command
// line's words, clearcpuid='s entries) is named in part, with how many more
// there are; an ordinary one whole.
TEST(ExplainText, ListsAsLongAsTheirInputAreNamedInPart) {
  const fake_cpu haswell = under_hypervisor(haswell_cpu(), "KVMKVMKVM");
  const std::string many_unknown = "glibc.cpu.hwcaps=" + numbered("+X", 10000, ",");
  const std::string text =
      text_of(explain(haswell, probes(), with_tunables(linux_with({}), many_unknown.c_str())));
  ASSERT_LT(text.size(), 8000u);
  std::string shown;
  int more = 0;
  ASSERT_TRUE(named_in_part(unwrapped(text), "it ignores ", shown, more)) << text;
  const int shown_count = static_cast<int>(std::count(shown.begin(), shown.end(), ',')) + 1;
  EXPECT_EQ(shown, numbered("+X", shown_count, ", "));
  EXPECT_EQ(more, 10000 - shown_count);

  const std::string words = text_of(explain(haswell, probes(), with_many_words(300)));
  const std::vector<std::string> lines = lines_of(words);
  const auto noxsave_lines =
      std::count(lines.begin(), lines.end(), "  kernel command line  noxsave");
  EXPECT_GT(noxsave_lines, 0);
  EXPECT_LT(noxsave_lines, 300);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "  kernel command line  and " + std::to_string(300 - noxsave_lines) +
                          " more such words"),
            lines.end())
      << words;

  // 64 entries, as many as the kernel reads of the word.
  std::string ones_word = "clearcpuid=1";
  for (int i = 0; i < 500; ++i) {
    ones_word += ",1";
  }
  const std::string entries =
      unwrapped(text_of(explain(haswell, probes(), linux_with({ones_word.c_str()}))));
  ASSERT_TRUE(named_in_part(
      entries, "clearcpuid       the kernel reads only the first 127 characters: ", shown, more))
      << entries;
  const std::string one = "1 (CPUID leaf 0x1 EDX bit 1)";
  const int entries_shown = static_cast<int>(std::count(shown.begin(), shown.end(), '('));
  std::string expected = one;
  for (int i = 1; i < entries_shown; ++i) {
    expected += ", " + one;
  }
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(more, 64 - entries_shown);

  const std::string few = text_of(explain(
      haswell, probes(),
      with_tunables(linux_with({"clearcpuid=avx2,tsc_adjust"}), "glibc.cpu.hwcaps=+A,-B,C")));
  EXPECT_NE(unwrapped(few).find("it ignores +A, -B, C\n"), std::string::npos) << few;
  EXPECT_NE(few.find("clearcpuid       avx2 (AVX2), tsc_adjust\n"), std::string::npos) << few;
  EXPECT_EQ(few.find(" more"), std::string::npos) << few;
}

// The JSON keeps a list as long as its input in part, beside how many
// items it has; an ordinary one whole.
TEST(ExplainJson, ListsAsLongAsTheirInputAreKeptInPart) {
  const fake_cpu haswell = under_hypervisor(haswell_cpu(), "KVMKVMKVM");
  const std::string many_unknown = "glibc.cpu.hwcaps=" + numbered("+X", 10000, ",");
  nlohmann::json document = nlohmann::json::parse(answer_json(
      explain(haswell, probes(), with_tunables(with_many_words(300), many_unknown.c_str()))));
  const nlohmann::json& ignored = document["loader"]["ignored"];
  EXPECT_EQ(document["loader"]["ignored_count"], 10000);
  ASSERT_GT(ignored.size(), 0u);
  EXPECT_LT(ignored.size(), 1000u);
  for (size_t i = 0; i < ignored.size(); ++i) {
    EXPECT_EQ(ignored[i], "+X" + std::to_string(i));
  }
  EXPECT_EQ(document["os"]["command_line_word_count"], 300);
  EXPECT_GT(document["os"]["command_line_words"].size(), 0u);
  EXPECT_LT(document["os"]["command_line_words"].size(), 300u);

  document = nlohmann::json::parse(answer_json(explain(
      haswell, probes(),
      with_tunables(linux_with({"noxsave", "clearcpuid=avx"}), "glibc.cpu.hwcaps=+A,-B,C"))));
  EXPECT_EQ(document["loader"]["ignored"], nlohmann::json::array({"+A", "-B", "C"}));
  EXPECT_EQ(document["loader"]["ignored_count"], 3);
  EXPECT_EQ(document["os"]["command_line_words"],
            nlohmann::json::array({"noxsave", "clearcpuid=avx"}));
  EXPECT_EQ(document["os"]["command_line_word_count"], 2);
  EXPECT_EQ(document["os"]["clearcpuid"]["cut"], false);
  // clearcpuid='s entries are as many as the kernel reads: no more than
  // its buffer holds.
  std::string ones_word = "clearcpuid=1";
  for (int i = 0; i < 500; ++i) {
    ones_word += ",1";
  }
  document = nlohmann::json::parse(
      answer_json(explain(haswell, probes(), linux_with({ones_word.c_str()}))));
  EXPECT_EQ(document["os"]["clearcpuid"]["cut"], true);
  EXPECT_EQ(document["os"]["clearcpuid"]["entries"].size(), 64u);
}

TEST(ExplainJson, ParsesWhateverTheValuesHold) {
  env_guard environment;
  // Every control character below 0x20, and bytes that are no UTF-8.
  std::string value;
  // Starts at 1 because an environment value ends at its first zero byte.
  for (char c = 1; c < 0x20; ++c) {
    value += c;
  }
  // Quote and backslash are what JSON itself must escape. C3 opens a two-byte character but a
  // parenthesis follows, so only C3 is invalid and the parenthesis must survive.
  value += "\"\\\xff\xc3(";
  environment.set("LIBYUV_DISABLE_AVX2", value.c_str());
  const explain_answer answer =
      explain(with_brand(haswell_cpu(), "\xe2\x82\xac Brand\xf0\x28"), probes(),
              with_tunables(linux_with({"clearcpuid=\xc0\x80"}), "glibc.cpu.hwcaps=-AVX2,\x01"));
  const nlohmann::json document = nlohmann::json::parse(answer_json(answer));
  // Parsing undoes the JSON escapes, so the control characters are expected back unchanged and
  // only the invalid bytes differ from what was set.
  std::string expected;
  for (char c = 1; c < 0x20; ++c) {
    expected += c;
  }
  expected += "\"\\\xef\xbf\xbd\xef\xbf\xbd(";
  EXPECT_EQ(document["overrides"][0]["value"], expected);
  EXPECT_EQ(document["processor"]["brand"], "\xe2\x82\xac Brand\xef\xbf\xbd(");
  // The control character after the comma masks nothing, so the list holds AVX2 alone. That mask
  // is enough to make AVX2 missing from v3, though the processor has it.
  EXPECT_EQ(document["loader"]["masked"], nlohmann::json::array({"AVX2"}));
  EXPECT_EQ(document["levels"]["x86-64-v3"]["missing"], nlohmann::json::array({"AVX2"}));
  EXPECT_EQ(document["features"]["AVX2"]["masked_for_loader"], true);
  EXPECT_EQ(document["features"]["SSE4.2"]["linux"], "sse4_2");
}

// What a fleet reads off each host: whether the need is met and, for each
// feature in its way, why, in the table's order.
TEST(ExplainJson, TheNeedSaysWhetherItIsMetAndWhatIsMissing) {
  using missing_list = std::vector<std::pair<std::string, std::string>>;
  const struct {
    const char* name;
    explain_answer answer;
    bool met;
    missing_list missing;
  } cases[] = {
      {"v3 on Haswell",
       explain(haswell_cpu(), probes(), linux_with({}), required("x86-64-v3")),
       true,
       {}},
      {"v3 and SHA on Nehalem",
       explain(nehalem_cpu(), probes(), linux_with({}), required("sha,x86-64-v3")), false,
       missing_list{{"AVX", "not claimed by CPUID"},
                    {"AVX2", "not claimed by CPUID"},
                    {"BMI1", "not claimed by CPUID"},
                    {"BMI2", "not claimed by CPUID"},
                    {"F16C", "not claimed by CPUID"},
                    {"FMA", "not claimed by CPUID"},
                    {"LZCNT", "not claimed by CPUID"},
                    {"MOVBE", "not claimed by CPUID"},
                    {"XSAVE", "not claimed by CPUID"},
                    {"SHA", "not claimed by CPUID"}}},
      {"AVX2 refused",
       explain(haswell_cpu(), probes().refused(feature_avx2), linux_with({}), required("avx2")),
       false, missing_list{{"AVX2", "refused when run"}}},
      {"v3 masked for the loader",
       explain(haswell_cpu(), probes(), with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
               required("v3")),
       false,
       missing_list{{"AVX2", "masked for the loader by GLIBC_TUNABLES (glibc.cpu.hwcaps=-AVX2)"}}},
      // Withdrawn for an erratum, whether CPUID claims it or not.
      {"RDSEED withdrawn under KVM",
       explain(
           under_hypervisor(zen5_cpu(), "KVMKVMKVM"), probes(),
           with_own_cpuinfo(linux_with({}), under_hypervisor(zen5_cpu(), "KVMKVMKVM"), {"rdseed"}),
           required("rdseed,avx2")),
       false, missing_list{{"RDSEED", "withdrawn for AMD-SB-7055, though CPUID still claims it"}}},
      {"RTM withdrawn under KVM",
       explain(under_hypervisor(icelake_sp_cpu(), "KVMKVMKVM"), probes().running(feature_rtm),
               with_tsx_state(linux_with({}), "Mitigation: TSX disabled"), required("rtm")),
       false,
       missing_list{{"RTM", "withdrawn for TAA (CVE-2019-11135), and no longer claimed by CPUID"}}},
      // A feature asked for is judged by itself: the loader's masks are a
      // level's question.
      {"AVX2 masked, asked by name",
       explain(haswell_cpu(), probes(), with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
               required("avx2")),
       true,
       {}},
  };
  for (const auto& entry : cases) {
    const nlohmann::json need = nlohmann::json::parse(answer_json(entry.answer))["need"];
    EXPECT_EQ(need["met"], entry.met) << entry.name;
    missing_list missing;
    for (const auto& each : need["missing"]) {
      missing.emplace_back(each["feature"], each["why"]);
    }
    EXPECT_EQ(missing, entry.missing) << entry.name;
  }
  const nlohmann::json need = nlohmann::json::parse(answer_json(
      explain(nehalem_cpu(), probes(), linux_with({}), required("sse4.2,lzcnt"))))["need"];
  EXPECT_EQ(need["missing"][0]["linux"], "abm");
}

// --run's diagnosis of a program an instruction killed, in the text and the
// JSON: what the instruction needs, and what of that is missing here, a
// feature that is not claimed, not enabled or refused when run alike (a
// hypervisor or emulator that claims what it refuses). The need is the
// instruction's, as explain_run asks it.
TEST(RunText, WhatTheKillingInstructionNeedsAndWhatOfItIsMissingHere) {
  const struct {
    const char* what;
    fake_cpu cpu;
    probes answers;
    std::vector<int> features;
    const char* line;  // the text's line of the needs
    std::vector<std::string> missing;
  } cases[] = {
      {"AVX2 on Haswell", haswell_cpu(), probes(), {feature_avx2}, "AVX2; missing here: none", {}},
      {"AVX2 claimed and enabled, refused",
       haswell_cpu(),
       probes().refused(feature_avx2),
       {feature_avx2},
       "AVX2; missing here: AVX2",
       {"AVX2"}},
      {"AVX2 on Nehalem",
       nehalem_cpu(),
       probes(),
       {feature_avx2},
       "AVX2; missing here: AVX2",
       {"AVX2"}},
      {"AVX without its YMM state",
       with_xcr0(haswell_cpu(), 0x3),
       probes(),
       {feature_avx},
       "AVX; missing here: AVX",
       {"AVX"}},
      {"EVEX on YMM, AVX512VL refused",
       skylake_sp_cpu(),
       probes().refused(feature_avx512vl),
       {feature_avx512f, feature_avx512vl},
       "AVX512F, AVX512VL; missing here: AVX512VL",
       {"AVX512VL"}},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.what);
    run_report run;
    run.command = {"/bin/program"};
    run.started = true;
    run.status = 132;
    run.signal = SIGILL;
    run.signal_name = "SIGILL";
    run.sigill_seen = true;
    run.instruction.kind = "extension";
    run.instruction.mnemonic = "an instruction";
    run.instruction.features = entry.features;
    bool needed[feature_count] = {};
    for (const int feature : entry.features) {
      needed[feature] = true;
    }
    const explain_answer answer =
        explain(entry.cpu, entry.answers, linux_with({}),
                need_of_features("what /bin/program needs", needed, 0), &run);
    const std::string text = capture_stdout([&] { print_run_text(stdout, answer); });
    EXPECT_NE(text.find(std::string("\navx_explain:   needs        ") + entry.line + "\n"),
              std::string::npos)
        << text;
    const nlohmann::json document = nlohmann::json::parse(answer_json(answer));
    EXPECT_EQ(document["run"]["missing"], nlohmann::json(entry.missing));
    std::vector<std::string> need_missing;
    for (const auto& each : document["need"]["missing"]) {
      need_missing.push_back(each["feature"]);
    }
    EXPECT_EQ(need_missing, entry.missing);
  }
}

// The kernel's TSX state beside its gather-data-sampling state, null where
// its file was not read.
TEST(ExplainJson, TheKernelsTsxState) {
  const fake_cpu icelake = under_hypervisor(icelake_sp_cpu(), "KVMKVMKVM");
  EXPECT_EQ(
      nlohmann::json::parse(answer_json(explain(
          icelake, probes(),
          with_tsx_state(linux_with({}), "Mitigation: TSX disabled"))))["os"]["tsx_async_abort"],
      "Mitigation: TSX disabled");
  EXPECT_TRUE(nlohmann::json::parse(
                  answer_json(explain(icelake, probes(), linux_with({}))))["os"]["tsx_async_abort"]
                  .is_null());
}

TEST(ExplainJson, TheHaswellStageAndTheTrialsSamples) {
  const struct {
    const char* name;
    fake_cpu cpu;
    // Null when the processor passes as a Haswell; otherwise the stage at which it stops. The
    // checks below hold the two report fields to that, so "haswell" is true exactly when the stage
    // is null.
    nlohmann::json stage;
  } cases[] = {
      {"Haswell", haswell_cpu(), nullptr},
      {"WithoutBmi2", without(haswell_cpu(), 7, cpuid_ebx, 1u << 8), "avx2_bmi12_mask"},
      {"Nehalem", nehalem_cpu(), "fma_movbe_osxsave_mask"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const nlohmann::json document =
        nlohmann::json::parse(answer_json(explain(entry.cpu, probes(), linux_with({}))));
    EXPECT_EQ(document["report"]["haswell_stage"], entry.stage);
    EXPECT_EQ(document["report"]["haswell"], entry.stage.is_null());
    for (int level = 1; level <= 4; ++level) {
      EXPECT_TRUE(document["levels"].contains(level_name(level)));
    }
  }
}

// The text's other extensions, a line for each way they stand: every
// extension of no level in exactly one of them, one without a probe too
// (FSGSBASE usable, AMX-TILE unclaimed on Haswell).
TEST(ExplainText, EachOtherExtensionIsNamedOnce) {
  const explain_answer answer =
      explain(under_hypervisor(haswell_cpu(), "KVMKVMKVM"),
              probes().changed(feature_fsgsbase, -1).changed(feature_amx_tile, -1), linux_with({}));
  const std::vector<std::string> lines = lines_of(text_of(answer));
  auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& each) {
    return each.compare(0, 16, "Other extensions") == 0;
  });
  ASSERT_NE(line, lines.end());
  // Each group's names, its wrapped lines joined, by the group's label.
  std::vector<std::pair<std::string, std::string>> groups;
  for (++line; line != lines.end() && !line->empty(); ++line) {
    const size_t colon = line->find(':');
    if (line->compare(0, 4, "    ") != 0 && colon != std::string::npos && colon < 23) {
      groups.emplace_back(line->substr(2, colon - 2), line->substr(23));
    } else {
      ASSERT_FALSE(groups.empty()) << *line;
      groups.back().second += " " + line->substr(23);
    }
  }
  std::vector<std::string> named;
  std::string group_of_fsgsbase;
  std::string group_of_amx_tile;
  for (const auto& group : groups) {
    std::istringstream names(group.second);
    std::string name;
    while (std::getline(names, name, ',')) {
      name = name.substr(name.find_first_not_of(' '));
      named.push_back(name);
      group_of_fsgsbase = name == "FSGSBASE" ? group.first : group_of_fsgsbase;
      group_of_amx_tile = name == "AMX-TILE" ? group.first : group_of_amx_tile;
    }
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    if (feature_level(feature) == 0) {
      EXPECT_EQ(std::count(named.begin(), named.end(), feature_name(feature)), 1)
          << feature_name(feature);
    }
  }
  EXPECT_EQ(group_of_fsgsbase, "usable, no probe");
  EXPECT_EQ(group_of_amx_tile, "not claimed");
}

// --binary's text: counts in groups of three digits, as people read them.
TEST(BinaryText, CountsInGroupsOfThreeDigits) {
  binary_report binary;
  binary.path = "program";
  binary.instructions = 123456;
  binary.code_bytes = 1000;
  binary.undecodable_bytes = 999;
  binary.privileged_instructions = 100;
  binary.uses[feature_avx2].instructions = 1234567;
  binary.uses[feature_avx2].function_count = 12;
  binary.uses[feature_avx2].functions = {"convert_rows"};
  explain_answer answer =
      explain(under_hypervisor(haswell_cpu(), "KVMKVMKVM"), probes(), linux_with({}));
  answer.binary = &binary;
  const std::vector<std::string> lines =
      lines_of(capture_stdout([&] { print_binary_text(answer); }));
  for (const char* expected :
       {"File       ELF64, 123,456 instructions in 1,000 bytes of code",
        "           999 bytes no instruction (data in the code, or beyond Zydis 4.0)",
        "  AVX2                          1,234,567         12  yes",
        "    in convert_rows and 11 more",
        "  privileged                          100             (the kernel's alone)"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
  }
}

}  // namespace
