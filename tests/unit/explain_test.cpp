// avx_explain's causes, each condition on a fake processor with the probes'
// answers and the OS's facts given: what it names, and what it tells the
// user to do.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env_guard.h"
#include "explain/causes.h"
#include "explain/facts.h"
#include "processor_models.h"

namespace {

using namespace avx_report;

// CPUID leaf 1 reports a hypervisor in ECX bit 31, which bare metal leaves clear. The same missing
// feature is laid to the VM's model when the bit is set and to the processor when it is clear, so
// the cases below choose it on purpose.
constexpr uint32_t hypervisor_bit = 1u << 31;

// The argument bits is a mask, not a bit number, and may hold several bits. The register's other
// bits keep their values, so calls can be nested to strip features from several registers in turn;
// the processor passed in stays as it was.
fake_cpu without(const fake_cpu& cpu, uint32_t leaf, cpuid_register reg, uint32_t bits) {
  return with_register(cpu, leaf, reg, register_of(cpu, leaf, reg) & ~bits);
}

// The same processor on bare metal: no hypervisor bit.
fake_cpu bare_metal(const fake_cpu& cpu) { return without(cpu, 1, cpuid_ecx, hypervisor_bit); }

// The signature must have 12 readable bytes, since exactly 12 are copied whatever the string's
// length. That is why KVM's nine letters are written with three explicit NULs.
fake_cpu under_hypervisor(const fake_cpu& processor, const char* signature) {
  uint32_t words[3];
  memcpy(words, signature, 12);
  fake_cpu cpu =
      with_register(processor, 1, cpuid_ecx, register_of(processor, 1, cpuid_ecx) | hypervisor_bit);
  // The row is leaf, subleaf, then EAX to EDX. EAX gives the highest hypervisor leaf, and the
  // signature lies in EBX, ECX, EDX order: "Microsoft Hv" becomes "Micr", "osof", "t Hv".
  cpu.leaves.push_back({0x40000000, 0, 0x40000001, words[0], words[1], words[2]});
  return cpu;
}

// The probes answer as a consistent processor would (what is claimed and
// enabled runs, nothing else), except where a test says otherwise.
struct probes {
  // Pairs of feature and answer: 1 where the instruction ran, 0 where it was refused, -1 where the
  // program has no probe for it. They are applied in order, so the last change to a feature wins.
  std::vector<std::pair<int, int>> changes;
  probes refused(int feature) const { return changed(feature, 0); }
  probes running(int feature) const { return changed(feature, 1); }
  // Works on a copy, so calls can be chained on a temporary and a shared set of answers is not
  // altered by a case that derives from it.
  probes changed(int feature, int answer) const {
    probes copy = *this;
    copy.changes.push_back({feature, answer});
    return copy;
  }
  // For the fake processor in place.
  void answer(probe_answers& runs) const {
    // The defaults come from feature_usable, which judges the fake processor loaded at that
    // moment, so this must run after load_fake_cpu and reset_detection_cells. The changes follow
    // the defaults because the loop would otherwise overwrite them.
    for (int feature = 0; feature < feature_count; ++feature) {
      runs[feature] = feature_usable(feature);
    }
    for (const auto& change : changes) {
      runs[change.first] = change.second;
    }
  }
};

// Builds a Linux machine whose command line was read, even when no words are given. A null
// gds_state means that the gather-data-sampling state is unknown, which differs from a known state
// with some text.
os_facts linux_with(const std::vector<const char*>& words, const char* gds_state = nullptr) {
  os_facts os = {};
  os.system = "Linux";
  os.has_command_line = true;
  os.command_line_readable = true;
  std::string line;
  for (const char* word : words) {
    line += std::string(word) + " ";
  }
  // The whole line goes through the real filter, so a word such as quiet can be given in a case
  // without reaching the causes.
  keep_relevant_words(line.c_str(), os);
  os.gds_state_known = gds_state != nullptr;
  if (gds_state != nullptr) {
    // Copies at most one byte less than the array holds; the zeroed struct supplies the terminator
    // when the text is cut.
    strncpy(os.gds_state, gds_state, sizeof os.gds_state - 1);
  }
  return os;
}

// Everything but the name stays zero, so no command line and no mitigation state is claimed, and
// the causes have to do without them.
os_facts windows() {
  os_facts os = {};
  os.system = "Windows";
  return os;
}

// The ids keep the order in which find_causes lists them. The texts of all causes are joined, so a
// search succeeds whichever cause holds the phrase.
struct explained {
  std::vector<std::string> ids;
  std::string next;  // every cause's next step, joined
  std::string why;
};

// The order matters: load the processor, reset detection, take the probes' answers, and only then
// gather the facts. Taken earlier, the answers would describe the processor of the case before.
explained explain(const fake_cpu& cpu, const probes& answers, const os_facts& os) {
  load_fake_cpu(cpu);
  reset_detection_cells();
  probe_answers runs;
  answers.answer(runs);
  cause_list causes;
  find_causes(gather_facts(runs, os), causes);
  explained result;
  for (size_t i = 0; i < causes.count; ++i) {
    result.ids.push_back(causes.causes[i].id);
    result.why += std::string(causes.causes[i].why) + "\n";
    result.next += std::string(causes.causes[i].next) + "\n";
  }
  return result;
}

// GoogleTest builds a new fixture for each test, so each gets its own guard. The environment
// matters here because an override variable is itself a cause.
class Causes : public ::testing::Test {
 protected:
  env_guard environment;
};

using ids = std::vector<std::string>;

// In leaf 1 ECX, bit 12 is FMA, 27 OSXSAVE, 28 AVX and 29 F16C; bit 5 of leaf 7 EBX is AVX2. An
// XCR0 of 0x3 enables the x87 and SSE states but lacks bit 2, the YMM state, so AVX is claimed yet
// unusable.
TEST_F(Causes, EachConditionNamesItsCauseAndItsRemedy) {
  // The base model is a KVM guest, so a feature taken from it is blamed on the VM unless the case
  // applies bare_metal.
  const fake_cpu haswell = under_hypervisor(haswell_cpu(), "KVMKVMKVM\0\0\0");
  const struct {
    const char* name;
    fake_cpu cpu;
    probes answers;
    os_facts os;
    ids causes;
    const char* next_names;  // a remedy the user needs to read
  } cases[] = {
      {"AllGood", haswell, probes(), linux_with({}), {"all-good"}, "Nothing to change"},
      {"NoxsaveOnLinux",
       without(haswell, 1, cpuid_ecx, 1u << 27),
       probes(),
       linux_with({"quiet", "noxsave"}),
       {"os-disabled-xsave"},
       "Remove noxsave"},
      {"XsaveOffOnWindows",
       without(haswell, 1, cpuid_ecx, 1u << 27),
       probes(),
       windows(),
       {"os-disabled-xsave"},
       "bcdedit /set xsavedisable 0"},
      {"ClearcpuidAvx",
       with_xcr0(haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=avx"}),
       {"os-disabled-ymm"},
       "Remove clearcpuid=avx"},
      {"GdsMitigationTurnedAvxOff",
       with_xcr0(haswell, 0x3),
       probes(),
       linux_with({"gather_data_sampling=force"}, "Mitigation: AVX disabled, no microcode"),
       {"os-disabled-ymm"},
       "gather-data-sampling mitigation"},
      {"YmmOffForNoReasonSeen",
       with_xcr0(haswell, 0x3),
       probes(),
       linux_with({}),
       {"os-disabled-ymm"},
       "dmesg | grep x86/fpu"},
      {"KvmModelWithoutAvx",
       under_hypervisor(bare_metal(qemu64_cpu()), "KVMKVMKVM\0\0\0"),
       probes(),
       linux_with({}),
       {"vm-model-lacks-avx"},
       "host-passthrough"},
      {"VirtualBoxOnHyperV",
       under_hypervisor(bare_metal(nehalem_cpu()), "VBoxVBoxVBox"),
       probes(),
       linux_with({}),
       {"vm-model-lacks-avx"},
       "Virtual Machine Platform"},
      {"VmModelWithoutAvx2",
       under_hypervisor(bare_metal(sandy_bridge_cpu()), "KVMKVMKVM\0\0\0"),
       probes(),
       linux_with({}),
       {"vm-model-lacks-avx2"},
       "x86-64-v3 model"},
      {"ProcessorWithoutAvx",
       bare_metal(nehalem_cpu()),
       probes(),
       linux_with({}),
       {"processor-lacks-avx"},
       "newer processor"},
      {"ProcessorWithoutAvx2",
       bare_metal(sandy_bridge_cpu()),
       probes(),
       linux_with({}),
       {"processor-lacks-avx2"},
       "newer processor"},
      // WSL 1 and "Limit CPUID Maxval": leaf 7 unseen, AVX2 code runs.
      {"CpuidLimitedBelowLeaf7",
       with_register(haswell, 0, cpuid_eax, 6),
       probes().running(feature_avx2).running(feature_bmi1).running(feature_bmi2),
       linux_with({}),
       {"cpuid-limited", "runs-but-not-claimed"},
       "Limit CPUID Maxval"},
      // Below leaf 7 with no AVX2 running either: not the limit's doing.
      {"HighestLeaf6WithoutAvx2",
       with_register(haswell, 0, cpuid_eax, 6),
       probes(),
       linux_with({}),
       {"vm-model-lacks-avx2"},
       "x86-64-v3 model"},
      // A word for another feature is no reason for the YMM state.
      {"YmmOffWithAnUnrelatedClearcpuid",
       with_xcr0(haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=sha_ni"}),
       {"os-disabled-ymm"},
       "dmesg | grep x86/fpu"},
      // XSAVE without AVX (an Atom of the Goldmont kind), the OS's XSAVE off:
      // the OS is the cause, not a missing AVX2.
      {"XsaveOffWithoutAvx",
       without(
           without(without(haswell, 1, cpuid_ecx, (1u << 27) | (1u << 28)), 7, cpuid_ebx, 1u << 5),
           1, cpuid_ecx, 1u << 12),
       probes(),
       linux_with({"noxsave"}),
       {"os-disabled-xsave"},
       "Remove noxsave"},
      {"ClaimedButRefused",
       haswell,
       probes().refused(feature_avx2),
       linux_with({}),
       {"claimed-but-refused"},
       "implements in full"},
      {"RunsButNotClaimed",
       without(haswell, 1, cpuid_ecx, 1u << 29),
       probes().running(feature_f16c),
       linux_with({}),
       {"runs-but-not-claimed", "haswell-but-not-v3"},
       "slower path"},
      {"HaswellButNotV3",
       without(haswell, 1, cpuid_ecx, 1u << 29),
       probes(),
       linux_with({}),
       {"haswell-but-not-v3"},
       "x86-64-v3"},
      {"Avx2WithoutFmaOnBareMetal",
       bare_metal(without(haswell_cpu(), 1, cpuid_ecx, 1u << 12)),
       probes(),
       linux_with({}),
       {"processor-lacks-v3"},
       "x86-64-v3"},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    const explained result = explain(entry.cpu, entry.answers, entry.os);
    // The whole list is compared, order included, so an extra cause fails as surely as a missing
    // one. Clearing F16C alone gives haswell-but-not-v3; with its probe still running,
    // runs-but-not-claimed must come before it.
    EXPECT_EQ(result.ids, entry.causes);
    EXPECT_NE(result.next.find(entry.next_names), std::string::npos) << result.next;
    // XGETBV raises an invalid-opcode fault while OSXSAVE is clear, so detection must check that
    // bit first. The cases that clear bit 27 exercise this.
    EXPECT_FALSE(xcr0_read_without_osxsave());
  }
}

// An override names itself, its value and how to remove it; the levels stay
// the processor's.
TEST_F(Causes, AnInheritedOverrideIsNamedWithItsValue) {
  // Both values look like "off", but they differ: "false" still counts as a set override, while
  // "0" does not and must go unmentioned.
  environment.set("LIBYUV_DISABLE_AVX2", "false");
  environment.set("LIBYUV_DISABLE_SSE2", "0");
  const explained result =
      explain(under_hypervisor(haswell_cpu(), "KVMKVMKVM\0\0\0"), probes(), linux_with({}));
  // The processor is a complete Haswell, so the override must be the sole cause, with no all-good
  // beside it.
  EXPECT_EQ(result.ids, ids{"override-set"});
  EXPECT_NE(result.why.find("LIBYUV_DISABLE_AVX2=false"), std::string::npos) << result.why;
  EXPECT_EQ(result.why.find("LIBYUV_DISABLE_SSE2"), std::string::npos) << result.why;
  EXPECT_NE(result.next.find("unset LIBYUV_DISABLE_AVX2"), std::string::npos) << result.next;
}

// Supported follows what CPUID and the OS offer, runs follows the probes. A refused AVX2 therefore
// leaves v3 supported but not running. An XCR0 of 0x7 has the YMM state without the AVX-512 states
// of bits 5 to 7, which costs Zen 5 its v4 and leaves v3.
TEST(ExplainFacts, LevelsAsTheLoaderAndAsTheProbesJudgeThem) {
  const struct {
    const char* name;
    fake_cpu cpu;
    probes answers;
    bool v3_supported, v3_runs, v4_supported;
  } cases[] = {
      {"Haswell", haswell_cpu(), probes(), true, true, false},
      {"Zen5", zen5_cpu(), probes(), true, true, true},
      {"Zen5WithoutZmmState", with_xcr0(zen5_cpu(), 0x7), probes(), true, true, false},
      {"HaswellAvx2Refused", haswell_cpu(), probes().refused(feature_avx2), true, false, false},
      // In a 32-bit program long mode, CMPXCHG16B and 64-bit LAHF have no
      // probe: they count neither for nor against the level's runs.
      {"ProbesA32BitProgramLacks", haswell_cpu(),
       probes()
           .changed(feature_lm, -1)
           .changed(feature_cmpxchg16b, -1)
           .changed(feature_lahf_sahf, -1),
       true, true, false},
  };
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.name);
    load_fake_cpu(entry.cpu);
    reset_detection_cells();
    probe_answers runs;
    entry.answers.answer(runs);
    const explain_facts facts = gather_facts(runs, linux_with({}));
    EXPECT_EQ(level_supported(facts, 3), entry.v3_supported);
    EXPECT_EQ(level_runs(facts, 3), entry.v3_runs);
    EXPECT_EQ(level_supported(facts, 4), entry.v4_supported);
  }
}

TEST(ExplainFacts, ProcessorNamesAndSignature) {
  fake_cpu cpu = under_hypervisor(haswell_cpu(), "Microsoft Hv");
  // EAX of leaf 0x80000000 is the highest extended leaf. It has to reach 0x80000004, the last of
  // the three that hold the brand string.
  cpu = with_register(cpu, 0x80000000, cpuid_eax, 0x80000004);
  // "  Intel(R) Core(TM)" and the rest, padded with blanks in front.
  const char brand[49] = "   Fake(R) Haswell CPU @ 3.40GHz               ";
  // Three leaves of four 4-byte registers make 48 bytes, the array's length without its final NUL.
  uint32_t words[12];
  memcpy(words, brand, 48);
  for (size_t part = 0; part < 3; ++part) {
    // Each leaf takes the next four words: part 1 is leaf 0x80000003 with words 4 to 7.
    cpu.leaves.push_back({0x80000002 + static_cast<uint32_t>(part), 0, words[4 * part],
                          words[4 * part + 1], words[4 * part + 2], words[4 * part + 3]});
  }
  load_fake_cpu(cpu);
  reset_detection_cells();
  probe_answers runs;
  probes().answer(runs);
  const explain_facts facts = gather_facts(runs, windows());
  EXPECT_STREQ(facts.vendor, "GenuineIntel");
  // The blanks in front are dropped, those at the end are kept.
  EXPECT_STREQ(facts.brand, "Fake(R) Haswell CPU @ 3.40GHz               ");
  EXPECT_STREQ(facts.hypervisor_signature, "Microsoft Hv");
  EXPECT_EQ(facts.family, 6u);
  // In family 6 the extended model supplies the high digit: 3 and 12 give 0x3c, which is 60.
  EXPECT_EQ(facts.model, 60u);
  EXPECT_EQ(facts.stepping, 4u);
  EXPECT_EQ(facts.highest_basic_leaf, 13u);
  EXPECT_EQ(facts.xcr0, 0x7u);
}

// A bare word must match whole, so noxsaveopt is dropped although it starts with noxsave. Words
// with a value are kept complete, commas included, and in command-line order.
TEST(OsFacts, KeepsOnlyTheWordsThatChangeTheAnswers) {
  const os_facts os = linux_with({"BOOT_IMAGE=/vmlinuz", "noxsave", "quiet", "clearcpuid=avx,avx2",
                                  "mitigations=off", "gather_data_sampling=force", "noxsaveopt"});
  // Asserted rather than expected, so that a shorter list ends the test before the entries are
  // indexed.
  ASSERT_EQ(os.word_count, 4u);
  EXPECT_STREQ(os.words[0], "noxsave");
  EXPECT_STREQ(os.words[1], "clearcpuid=avx,avx2");
  EXPECT_STREQ(os.words[2], "mitigations=off");
  EXPECT_STREQ(os.words[3], "gather_data_sampling=force");
}

}  // namespace
