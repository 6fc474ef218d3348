// avx_explain's causes, each condition on a fake processor with the probes'
// answers and the OS's facts given: which causes it names, in which order,
// why, and what it tells the user to do (and what it must not say: a
// reason false for the processor, a build that cannot run there).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "env_guard.h"
#include "explain_fixture.h"

namespace {

using namespace avx_report;
using ids = std::vector<std::string>;
using phrases = std::vector<std::string>;

fake_cpu bare_metal(const fake_cpu& cpu) { return without(cpu, 1, cpuid_ecx, 1u << 31); }

const fake_cpu kvm_haswell = under_hypervisor(bare_metal(haswell_cpu()), "KVMKVMKVM");

struct cause_case {
  const char* name;
  fake_cpu cpu;
  probes answers;
  os_facts os;
  need asked;
  ids causes;
  phrases why;    // each must be in some cause's reason
  phrases next;   // each must be in some cause's next step
  phrases never;  // none may be in any reason or next step
};

void check(const cause_case& entry) {
  SCOPED_TRACE(entry.name);
  const explain_answer answer = explain(entry.cpu, entry.answers, entry.os, entry.asked);
  EXPECT_EQ(cause_ids(answer), entry.causes);
  const std::string why = all_why(answer);
  const std::string next = all_next(answer);
  for (const std::string& phrase : entry.why) {
    EXPECT_NE(why.find(phrase), std::string::npos) << "why lacks \"" << phrase << "\":\n" << why;
  }
  for (const std::string& phrase : entry.next) {
    EXPECT_NE(next.find(phrase), std::string::npos) << "next lacks \"" << phrase << "\":\n" << next;
  }
  for (const std::string& phrase : entry.never) {
    EXPECT_EQ((why + next).find(phrase), std::string::npos) << "says \"" << phrase << "\":\n"
                                                            << why << next;
  }
  EXPECT_FALSE(xcr0_read_without_osxsave());
}

class Causes : public ::testing::Test {
 protected:
  env_guard environment;
};

// The OS's part: XSAVE, the YMM state and the ZMM state left off, and what
// on the command line did it.
TEST_F(Causes, TheOperatingSystemsRegisterStates) {
  const fake_cpu skylake_sp_without_zmm = with_xcr0(skylake_sp_cpu(), 0x207);
  const cause_case cases[] = {
      {"AllGood",
       kvm_haswell,
       probes(),
       linux_with({}),
       default_need(),
       {"all-good"},
       {"x86-64-v4 is not supported", "AVX512F"},
       {"Nothing to change"},
       {}},
      {"NoxsaveOnLinux",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 27),
       probes(),
       linux_with({"quiet", "noxsave"}),
       default_need(),
       {"os-disabled-xsave"},
       {"OSXSAVE is clear"},
       {"Remove noxsave"},
       {}},
      {"ClearcpuidXsave",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 27),
       probes(),
       linux_with({"clearcpuid=xsave"}),
       default_need(),
       {"os-disabled-xsave"},
       {},
       {"Remove clearcpuid=xsave"},
       {}},
      {"XsaveOffOnWindows",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 27),
       probes(),
       windows(),
       default_need(),
       {"os-disabled-xsave"},
       {},
       {"bcdedit /set xsavedisable 0"},
       {}},
      // An Atom of the Goldmont kind, XSAVE off: the OS's cause, and the
      // processor's own lack of AVX beside it.
      {"XsaveOffWithoutAvx",
       without(without(celeron_j4125_cpu(), 1, cpuid_ecx, 1u << 27), 0, cpuid_eax, 0),
       probes(),
       linux_with({"noxsave"}),
       default_need(),
       {"os-disabled-xsave", "processor-lacks-avx"},
       {"Atom cores"},
       {"Remove noxsave"},
       {"2011"}},
      {"ClearcpuidAvx",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=avx"}),
       default_need(),
       {"os-disabled-ymm"},
       {"XCR0 = 0x3"},
       {"Remove clearcpuid=avx from the kernel command line"},
       {"reads only the last"}},
      // The kernel reads the last clearcpuid= alone.
      {"ClearcpuidTwiceTheLastCounts",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=pku", "clearcpuid=avx"}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"Remove clearcpuid=avx", "reads only the last clearcpuid="},
       {"clearcpuid=pku from"}},
      {"ClearcpuidList",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=pku,avx"}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"Remove avx from clearcpuid=pku,avx"},
       {}},
      // Leaf 1 ECX bit 28: word 4 of the kernel's numbering.
      {"ClearcpuidNumber",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=156"}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"Remove clearcpuid=156"},
       {}},
      {"ClearcpuidOtherFeature",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"clearcpuid=sha_ni"}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"dmesg | grep x86/fpu"},
       {"Remove"}},
      {"GdsMitigationSeenInSysfs",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({}, "Mitigation: AVX disabled, no microcode"),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"gather-data-sampling mitigation", "Mitigation: AVX disabled"},
       {}},
      {"GdsMitigationForcedOnTheCommandLine",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({"gather_data_sampling=force"}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"gather-data-sampling mitigation", "gather_data_sampling=force"},
       {}},
      {"YmmOffForNoReasonSeen",
       with_xcr0(kvm_haswell, 0x3),
       probes(),
       linux_with({}),
       default_need(),
       {"os-disabled-ymm"},
       {},
       {"dmesg | grep x86/fpu"},
       {"microcode"}},
      // AVX-512 claimed, its state off: a misconfiguration named by default.
      {"ZmmStateOff",
       skylake_sp_without_zmm,
       probes(),
       linux_with({}),
       default_need(),
       {"os-disabled-zmm"},
       {"AVX512F, AVX512BW", "XCR0 = 0x207"},
       {"dmesg | grep x86/fpu"},
       {}},
      {"ClearcpuidAvx512f",
       skylake_sp_without_zmm,
       probes(),
       linux_with({"clearcpuid=avx512f"}),
       required("x86-64-v4"),
       {"os-disabled-zmm"},
       {},
       {"Remove clearcpuid=avx512f"},
       {}},
      // The ZMM state off matters not to what avx2 needs.
      {"ZmmStateOffAskedForAvx2",
       skylake_sp_without_zmm,
       probes(),
       linux_with({}),
       required("avx2"),
       {"all-good"},
       {},
       {},
       {}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
}

// What a processor on bare metal lacks, level by level, with reasons true
// for its line and next steps that can run there.
TEST_F(Causes, WhatAProcessorLacks) {
  const cause_case cases[] = {
      {"Conroe",
       conroe_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-v2", "processor-lacks-avx"},
       {"Core 2", "lacks POPCNT, SSE4.1 and SSE4.2", "predates AVX"},
       {"x86-64-v1", "builds for x86-64-v1 here"},
       {"builds for x86-64-v2 here", "x86-64-v2 or older", "builds for x86-64-v2 with"}},
      {"Penryn",
       penryn_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-v2", "processor-lacks-avx"},
       {"lacks POPCNT and SSE4.2, which x86-64-v2", "Penryn added only SSE4.1"},
       {"builds for x86-64-v1 here"},
       {"builds for x86-64-v2 here"}},
      // Its own highest leaf is below 7, and nothing of leaf 7 runs: not a limit.
      {"PhenomII",
       phenom_ii_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-v2", "processor-lacks-avx"},
       {"K10", "Phenom II", "Bulldozer (2011)"},
       {"builds for x86-64-v1 here"},
       {"Limit CPUID Maxval"}},
      {"Athlon64",
       athlon64_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-v2", "processor-lacks-avx"},
       {"K8", "CMPXCHG16B"},
       {"builds for x86-64-v1 here"},
       {"Limit CPUID Maxval"}},
      // Intel sells these without AVX whatever the year.
      {"PentiumGoldG5400",
       pentium_gold_g5400_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-avx"},
       {"Celeron and Pentium processors of this generation"},
       {"builds for x86-64-v2 here"},
       {"predates", "2011"}},
      {"CeleronJ4125",
       celeron_j4125_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-avx"},
       {"Atom cores", "Gracemont (2021)"},
       {"builds for x86-64-v2 here"},
       {"predates"}},
      {"Nehalem",
       bare_metal(nehalem_cpu()),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-avx"},
       {"Sandy Bridge (2011)"},
       {"builds for x86-64-v2 here"},
       {}},
      {"SandyBridge",
       bare_metal(sandy_bridge_cpu()),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-avx2"},
       {"Haswell (2013)", "x86-64-v3 also needs BMI1, BMI2"},
       {"builds for x86-64-v2 here"},
       {}},
      {"Avx2WithoutFma",
       without(bare_metal(haswell_cpu()), 1, cpuid_ecx, 1u << 12),
       probes(),
       linux_with({}),
       default_need(),
       {"processor-lacks-v3"},
       {"FMA", "SIGILL"},
       {"x86-64-v3"},
       {}},
      // x86-64-v4: named when asked for, with the line's own reason.
      {"AlderLakeByDefault",
       alder_lake_cpu(),
       probes(),
       linux_with({}),
       default_need(),
       {"all-good"},
       {"x86-64-v4 is not supported"},
       {},
       {}},
      {"AlderLakeAskedForV4",
       alder_lake_cpu(),
       probes(),
       linux_with({}),
       required("x86-64-v4"),
       {"processor-lacks-v4"},
       {"Alder Lake (2021)", "AVX512F, AVX512BW"},
       {"builds for x86-64-v3 here"},
       {}},
      {"Zen3AskedForAvx512f",
       bare_metal(zen3_cpu()),
       probes(),
       linux_with({}),
       required("avx512f"),
       {"processor-lacks-v4"},
       {"Zen 4 (2022)"},
       {},
       {"AVX512BW"}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
}

// Each hypervisor's own setting, from its signature, or from what else the
// guest sees where the signature is borrowed; a cloud's instance type.
TEST_F(Causes, EachHypervisorsOwnFix) {
  const struct {
    const char* name;
    const char* signature;
    os_facts os;
    bool own_cpuinfo;      // /proc/cpuinfo of the processor itself beside os
    const char* fix;       // in the next step for a model without AVX or AVX2
    const char* v2_fix;    // and for one without x86-64-v2
    const char* not_here;  // another platform's menu
  } platforms[] = {
      {"Kvm", "KVMKVMKVM", linux_with({}), false, "in Proxmox the CPU type host or x86-64-v3",
       "x86-64-v2-AES", "Set-VMProcessor"},
      {"HyperV", "Microsoft Hv", linux_with({}), false, "-CompatibilityForMigrationEnabled $false",
       "-CompatibilityForMigrationEnabled $false", "Proxmox"},
      {"Wsl2", "Microsoft Hv", with_release(linux_with({}), "5.15.167.4-microsoft-standard-WSL2"),
       false, "WSL 2's virtual machine sees what Windows sees", "WSL 2's virtual machine",
       "Proxmox"},
      {"Vmware", "VMwareVMware", linux_with({}), false, "Intel Haswell generation or later",
       "Intel Nehalem generation or later", "Proxmox"},
      {"VirtualBox", "VBoxVBoxVBox", windows(), false, "turtle", "turtle", "Proxmox"},
      // VirtualBox's KVM interface shows KVM's signature; DMI tells.
      {"VirtualBoxThroughKvm", "KVMKVMKVM", with_dmi(linux_with({}), "innotek GmbH", "VirtualBox"),
       false, "turtle", "turtle", "Proxmox"},
      {"Xen", "XenVMMXenVMM", linux_with({}), false, "cpuid= line of its xl configuration",
       "cpuid= line", "Proxmox"},
      {"QemuUserMode", "TCGTCGTCGTCG", with_foreign_cpuinfo(linux_with({})), false, "QEMU_CPU=max",
       "native build or image", "Proxmox"},
      {"QemuSystem", "TCGTCGTCGTCG", linux_with({}), true, "-accel kvm -cpu host", "-accel kvm",
       "QEMU_CPU"},
      {"Unknown", "ZZZZZZZZZZZZ", linux_with({}), false, "its CPU settings", "its CPU settings",
       "Proxmox"},
      {"AmazonEc2", "KVMKVMKVM", with_dmi(linux_with({}), "Amazon EC2", "m5.large"), false,
       "instance of type m5.large", "instance type decides", "Proxmox"},
      {"Azure", "Microsoft Hv",
       with_dmi(linux_with({}), "Microsoft Corporation", "Virtual Machine",
                "7783-7084-3265-9085-8269-3286-77"),
       false, "Microsoft Azure instance", "instance type decides", "Set-VMProcessor"},
  };
  const struct {
    const char* name;
    fake_cpu processor;
    ids causes;
    bool v2;
    const char* never;  // true of another model only
  } models[] = {
      {"Nehalem", bare_metal(nehalem_cpu()), {"vm-model-lacks-avx"}, false, "generic models"},
      {"SandyBridge",
       bare_metal(sandy_bridge_cpu()),
       {"vm-model-lacks-avx2"},
       false,
       "generic models"},
      {"Kvm64", kvm64_cpu(), {"vm-model-lacks-v2", "vm-model-lacks-avx"}, true, "Limit CPUID"},
      {"Conroe", conroe_cpu(), {"vm-model-lacks-v2", "vm-model-lacks-avx"}, true, "generic models"},
  };
  for (const auto& where : platforms) {
    for (const auto& model : models) {
      const std::string name = std::string(where.name) + "." + model.name;
      const fake_cpu cpu = under_hypervisor(model.processor, where.signature);
      const os_facts os = where.own_cpuinfo ? with_own_cpuinfo(where.os, cpu) : where.os;
      check({name.c_str(),
             cpu,
             probes(),
             os,
             default_need(),
             model.causes,
             {},
             {model.v2 ? where.v2_fix : where.fix},
             {where.not_here, "predates", model.never}});
    }
  }
}

// A VM's CPU model, judged as asked: the lowest missing level first, one
// cause for x86-64-v3 and none that contradicts another, x86-64-v4 when
// asked, and for --require only what it names.
TEST_F(Causes, AVirtualMachinesCpuModel) {
  const fake_cpu kvm_skylake_sp_hidden = under_hypervisor(
      without(with_xcr0(skylake_sp_cpu(), 0x7), 7, cpuid_ebx, 0xd0030000), "KVMKVMKVM");
  const cause_case cases[] = {
      {"Kvm64",
       under_hypervisor(kvm64_cpu(), "KVMKVMKVM"),
       probes(),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-v2", "vm-model-lacks-avx"},
       {"LAHF-SAHF, POPCNT, SSSE3, SSE4.1 and SSE4.2", "generic models", "support x86-64-v2\""},
       {"x86-64-v2-AES"},
       {}},
      // The same model, asked for SSE4.2 alone: nothing of AVX.
      {"Kvm64AskedForSse42",
       under_hypervisor(kvm64_cpu(), "KVMKVMKVM"),
       probes(),
       linux_with({}),
       required("sse4_2"),
       {"vm-model-lacks-v2"},
       {"claim SSE4.2,"},
       {},
       {"AVX", "POPCNT"}},
      // One feature asked of a model without AVX (a program's instruction):
      // of AVX's registers, AVX is what the model lacks; of the others, the
      // reason claims no AVX the model does not have.
      {"NehalemAskedForAvx2",
       under_hypervisor(bare_metal(nehalem_cpu()), "KVMKVMKVM"),
       probes(),
       linux_with({}),
       required("avx2"),
       {"vm-model-lacks-avx"},
       {"has no AVX"},
       {},
       {"has AVX but no AVX2"}},
      {"NehalemAskedForF16c",
       under_hypervisor(bare_metal(nehalem_cpu()), "KVMKVMKVM"),
       probes(),
       linux_with({}),
       required("f16c"),
       {"vm-model-lacks-avx"},
       {"has no AVX", "x86-64-v3 also needs F16C"},
       {},
       {"has AVX and AVX2"}},
      {"NehalemAskedForBmi2",
       under_hypervisor(bare_metal(nehalem_cpu()), "KVMKVMKVM"),
       probes(),
       linux_with({}),
       required("bmi2"),
       {"vm-model-lacks-v3"},
       {"does not have BMI2, which x86-64-v3 needs"},
       {},
       {"has AVX and AVX2"}},
      // No AVX, AVX2 claimed and stranded: one cause, not two that disagree.
      {"HaswellWithoutAvx",
       without(with_xcr0(kvm_haswell, 0x3), 1, cpuid_ecx, 1u << 28),
       probes(),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-avx"},
       {"Its claim of AVX2, F16C and FMA comes to nothing"},
       {},
       {"AVX2 is here"}},
      {"SkylakeSpWithAvx512HiddenByDefault",
       kvm_skylake_sp_hidden,
       probes(),
       linux_with({}),
       default_need(),
       {"all-good"},
       {"x86-64-v4 is not supported"},
       {},
       {}},
      {"SkylakeSpWithAvx512HiddenAskedForV4",
       kvm_skylake_sp_hidden,
       probes(),
       linux_with({}),
       required("X86_64_V4"),
       {"vm-model-lacks-v4"},
       {"AVX512F, AVX512BW"},
       {"in Proxmox the CPU type host or x86-64-v4"},
       {"os-disabled"}},
      // WSL 1 and "Limit CPUID Maxval": leaf 7 unseen, its code runs.
      {"CpuidLimitedBelowLeaf7",
       with_register(kvm_haswell, 0, cpuid_eax, 6),
       probes().running(feature_avx2).running(feature_bmi1).running(feature_bmi2),
       linux_with({}),
       default_need(),
       {"cpuid-limited", "runs-but-not-claimed"},
       {"highest basic leaf is 6", "AVX2, BMI1 and BMI2 run here"},
       {"level="},
       {"vm-model", "SIGILL"}},
      {"CpuidLimitedUnderWsl1",
       bare_metal(with_register(haswell_cpu(), 0, cpuid_eax, 6)),
       probes().running(feature_avx2).running(feature_bmi1).running(feature_bmi2),
       with_release(linux_with({}), "4.4.0-19041-Microsoft"),
       default_need(),
       {"cpuid-limited", "runs-but-not-claimed"},
       {},
       {"wsl --set-version NAME 2"},
       {"firmware"}},
      // Below leaf 7 with nothing of it running: the model's lack, not a limit.
      {"HighestLeaf6WithoutAvx2",
       with_register(kvm_haswell, 0, cpuid_eax, 6),
       probes(),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-avx2"},
       {},
       {"x86-64-v3"},
       {"Limit CPUID"}},
      // At leaf 7 itself nothing is below it: what leaf 7 leaves out is the
      // model's, whatever runs.
      {"HighestLeaf7WithAvx2Unclaimed",
       with_register(without(kvm_haswell, 7, cpuid_ebx, (1u << 5) | (1u << 3) | (1u << 8)), 0,
                     cpuid_eax, 7),
       probes().running(feature_avx2).running(feature_bmi1).running(feature_bmi2),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-avx2", "runs-but-not-claimed"},
       {"AVX2, BMI1 and BMI2 run here"},
       {},
       {"below leaf 7", "Limit CPUID"}},
      {"HighestLeaf7",
       with_register(kvm_haswell, 0, cpuid_eax, 7),
       probes(),
       linux_with({}),
       default_need(),
       {"all-good"},
       {},
       {},
       {"below leaf 7"}},
      {"Qemu64UnderTheUserModeEmulator",
       under_hypervisor(without(qemu64_cpu(), 1, cpuid_ecx, 1u << 31), "TCGTCGTCGTCG"),
       probes(),
       with_foreign_cpuinfo(linux_with({})),
       default_need(),
       {"vm-model-lacks-v2", "vm-model-lacks-avx"},
       {},
       {},
       {}},
      {"ClaimedButRefused",
       kvm_haswell,
       probes().refused(feature_avx2),
       linux_with({}),
       default_need(),
       {"claimed-but-refused"},
       {"CPUID claims AVX2"},
       {"implements in full"},
       {}},
      {"RunsButNotClaimed",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 29),
       probes().running(feature_f16c),
       linux_with({}),
       default_need(),
       {"haswell-but-not-v3", "runs-but-not-claimed"},
       {"F16C runs here"},
       {"slower path"},
       {"SIGILL"}},
      // kvm64 on a host that has them all: the hardware runs what the model
      // does not claim.
      {"Kvm64OnAModernHost",
       under_hypervisor(kvm64_cpu(), "KVMKVMKVM"),
       probes()
           .running(feature_lahf_sahf)
           .running(feature_popcnt)
           .running(feature_ssse3)
           .running(feature_sse41)
           .running(feature_sse42),
       linux_with({}),
       required("x86-64-v2"),
       {"vm-model-lacks-v2", "runs-but-not-claimed"},
       {"their instructions run here (the host has them)"},
       {"x86-64-v2-AES"},
       {"SIGILL"}},
      // The lowest level that is missing first, whatever the table's order.
      {"LowestLevelFirst",
       without(with_xcr0(kvm_haswell, 0x3), 1, cpuid_ecx, 1u << 23),
       probes(),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-v2", "os-disabled-ymm"},
       {},
       {},
       {}},
      {"HaswellButNotV3",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 29),
       probes(),
       linux_with({}),
       default_need(),
       {"haswell-but-not-v3"},
       {"also needs F16C", "SIGILL"},
       {"x86-64-v3"},
       {}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
}

// Causes come in the order of the lowest level each concerns, whatever the
// table's (which only orders those of one level): the environment first, then
// x86-64-v2's, v3's and v4's, then what concerns no level. Each case has a
// cause whose row comes after one of a higher level, or before one of a
// lower.
TEST_F(Causes, TheLowestMissingLevelFirst) {
  const cause_case cases[] = {
      // SSE4.2 refused (x86-64-v2) below the F16C the model lacks (v3), and
      // AVX2 refused too: the refusal's lowest level is v2's.
      {"RefusedBelowWhatTheModelLacks",
       without(kvm_haswell, 1, cpuid_ecx, 1u << 29),
       probes().refused(feature_sse42).refused(feature_avx2),
       linux_with({}),
       default_need(),
       {"claimed-but-refused", "haswell-but-not-v3"},
       {"CPUID claims SSE4.2, AVX2"},
       {},
       {}},
      // POPCNT unclaimed yet running (x86-64-v2), beside the model's lack of
      // AVX (v3).
      {"RunningUnclaimedBelowWhatTheModelLacks",
       under_hypervisor(without(bare_metal(nehalem_cpu()), 1, cpuid_ecx, 1u << 23), "KVMKVMKVM"),
       probes().running(feature_popcnt),
       linux_with({}),
       default_need(),
       {"vm-model-lacks-v2", "runs-but-not-claimed", "vm-model-lacks-avx"},
       {"POPCNT runs here"},
       {},
       {}},
      // The opmask and ZMM states off and AVX512VL unclaimed, asked for
      // x86-64-v4: one level, so in the table's order.
      {"OneLevelInTheTablesOrder",
       under_hypervisor(
           without(with_xcr0(bare_metal(skylake_sp_cpu()), 0x207), 7, cpuid_ebx, 1u << 31),
           "KVMKVMKVM"),
       probes(),
       linux_with({}),
       required("x86-64-v4"),
       {"os-disabled-zmm", "vm-model-lacks-v4"},
       {},
       {},
       {}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
  // An override concerns the report's flag set, before any level.
  environment.set("LIBYUV_DISABLE_AVX2", "1");
  check({"AnOverrideFirst",
         under_hypervisor(kvm64_cpu(), "KVMKVMKVM"),
         probes(),
         linux_with({}),
         default_need(),
         {"override-set", "vm-model-lacks-v2", "vm-model-lacks-avx"},
         {},
         {},
         {}});
}

// The environment: an inherited override, the loader's tunables, and the
// kernel's /proc/cpuinfo beside CPUID.
TEST_F(Causes, TheEnvironmentAndTheKernelsView) {
  const fake_cpu haswell = bare_metal(haswell_cpu());
  const cause_case cases[] = {
      {"TunablesMaskAvx2",
       kvm_haswell,
       probes(),
       with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
       default_need(),
       {"glibc-tunables-mask"},
       {"masks AVX2", "x86-64-v3 and up for unsupported"},
       {"Remove -AVX2 from glibc.cpu.hwcaps"},
       {}},
      {"TunablesAskedForTheLevel",
       kvm_haswell,
       probes(),
       with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
       required("v3"),
       {"glibc-tunables-mask"},
       {},
       {},
       {}},
      // A feature asked for alone is the program's to use.
      {"TunablesAskedForTheFeature",
       kvm_haswell,
       probes(),
       with_tunables(linux_with({}), "glibc.cpu.hwcaps=-AVX2"),
       required("avx2"),
       {"all-good"},
       {},
       {},
       {}},
      {"TunablesTheLoaderIgnores",
       kvm_haswell,
       probes(),
       with_tunables(linux_with({}), "glibc.cpu.hwcaps=-F16C,+AVX2,-avx2"),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      {"ClearcpuidAvx2HidesItFromCpuinfoAlone",
       haswell,
       probes(),
       with_own_cpuinfo(linux_with({"clearcpuid=avx2"}), haswell, {"avx2"}),
       default_need(),
       {"proc-cpuinfo-differs"},
       {"lacks avx2, which CPUID claims", "node_cpu_flag_info"},
       {"clearcpuid=avx2 clears it for the kernel and /proc/cpuinfo"},
       {}},
      {"CpuinfoShowsAFlagThatFaults",
       with_xcr0(haswell, 0x3),
       probes(),
       [&] {
         os_facts os = with_own_cpuinfo(linux_with({}), with_xcr0(haswell, 0x3));
         os.cpuinfo.flags.push_back("f16c");
         return os;
       }(),
       default_need(),
       {"os-disabled-ymm", "proc-cpuinfo-differs"},
       {"shows f16c, whose registers the OS does not enable"},
       {},
       {}},
      {"CpuinfoAgrees",
       haswell,
       probes(),
       with_own_cpuinfo(linux_with({}), haswell),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      // Under a user-mode emulator /proc/cpuinfo is the host's: no comparison.
      {"CpuinfoOfAnotherProcessor",
       under_hypervisor(haswell, "TCGTCGTCGTCG"),
       probes(),
       with_foreign_cpuinfo(linux_with({})),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
}

// A feature the kernel or microcode withdrew for an erratum, read from what
// the kernel publishes: named by default where CPUID still claims it, and
// in place of the hypervisor's or the processor's lack where it is asked
// for; a processor or a sign the table does not know keeps today's causes.
TEST_F(Causes, AFeatureTheKernelOrMicrocodeWithdraws) {
  const uint32_t rtm_and_hle = (1u << 11) | (1u << 4);
  const uint32_t rdseed = 1u << 18;
  const fake_cpu icelake = under_hypervisor(icelake_sp_cpu(), "KVMKVMKVM");
  const fake_cpu icelake_claiming_tsx =
      with_register(icelake, 7, cpuid_ebx, register_of(icelake, 7, cpuid_ebx) | rtm_and_hle);
  const fake_cpu skylake_without_tsx = without(skylake_sp_cpu(), 7, cpuid_ebx, rtm_and_hle);
  const fake_cpu zen5 = under_hypervisor(zen5_cpu(), "KVMKVMKVM");
  const fake_cpu zen5_bare_without_rdseed = without(bare_metal(zen5_cpu()), 7, cpuid_ebx, rdseed);
  const fake_cpu zen3 = under_hypervisor(zen3_cpu(), "KVMKVMKVM");
  const os_facts tsx_disabled =
      with_tsx_state(with_own_cpuinfo(linux_with({}), icelake), "Mitigation: TSX disabled");
  const probes xtest_runs = probes().running(feature_rtm);
  const phrases tsx_next = {"TSX is gone for good", "non-transactional path"};
  const phrases rdseed_next = {"RDRAND", "getrandom(2)", "/dev/urandom", "64-bit form"};
  const cause_case cases[] = {
      // This machine's case: CPUID does not claim RTM, so nothing would use
      // it, and the default answer stays as it was.
      {"TsxOffUnderKvm",
       icelake,
       xtest_runs,
       tsx_disabled,
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      {"TsxOffUnderKvmRtmAsked",
       icelake,
       xtest_runs,
       tsx_disabled,
       required("rtm"),
       {"feature-withdrawn"},
       {"RTM is withdrawn here for TAA (CVE-2019-11135)",
        "tsx_async_abort is \"Mitigation: TSX disabled\"", "CPUID no longer claims RTM",
        "every transaction aborts"},
       tsx_next,
       {"CPU model with RTM", "a program that asks CPUID will not use it"}},
      {"TsxOffUnderKvmHleAsked",
       icelake,
       xtest_runs,
       tsx_disabled,
       required("hle"),
       {"feature-withdrawn"},
       {"HLE is withdrawn here"},
       tsx_next,
       {"SIGILL", "CPU model with HLE"}},
      {"TsxOffUnderKvmBothAsked",
       icelake,
       xtest_runs,
       tsx_disabled,
       required("rtm,hle,avx2"),
       {"feature-withdrawn"},
       {"HLE and RTM are withdrawn here", "CPUID no longer claims HLE and RTM"},
       tsx_next,
       {}},
      // The guest's kernel turned TSX off where CPUID still claims it.
      {"TsxOffButClaimed",
       icelake_claiming_tsx,
       probes(),
       with_tsx_state(with_own_cpuinfo(linux_with({}), icelake_claiming_tsx, {"rtm", "hle"}),
                      "Mitigation: TSX disabled"),
       default_need(),
       {"feature-withdrawn"},
       {"HLE and RTM are withdrawn here", "lacks hle, rtm.",
        "CPUID still claims HLE and RTM, which a hypervisor's guest cannot change",
        "take their transactional path"},
       tsx_next,
       {"Have scripts ask CPUID"}},
      {"TsxOffButClaimedCpuinfoAlone",
       icelake_claiming_tsx,
       probes(),
       with_own_cpuinfo(linux_with({}), icelake_claiming_tsx, {"rtm"}),
       default_need(),
       {"feature-withdrawn"},
       {"RTM is withdrawn here", "lacks rtm."},
       tsx_next,
       {"HLE"}},
      // The kernel's own view has them: nothing is withdrawn, whatever else
      // is said.
      {"TsxInCpuinfo",
       icelake_claiming_tsx,
       probes(),
       with_tsx_state(with_own_cpuinfo(linux_with({"tsx=off"}), icelake_claiming_tsx),
                      "Mitigation: TSX disabled"),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      // tsx=off on bare metal: CPUID's bits cleared, XTEST still runs.
      {"TsxOffOnBareMetal",
       skylake_without_tsx,
       xtest_runs,
       with_own_cpuinfo(linux_with({"tsx=off"}), skylake_without_tsx),
       required("rtm"),
       {"feature-withdrawn"},
       {"booted with tsx=off", "On bare metal nothing but the kernel"},
       tsx_next,
       {"processor lacks"}},
      {"TsxOffOnBareMetalByDefault",
       skylake_without_tsx,
       xtest_runs,
       with_own_cpuinfo(linux_with({"tsx=off"}), skylake_without_tsx),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      {"TsxOffWordUnderKvm",
       icelake,
       xtest_runs,
       with_own_cpuinfo(linux_with({"tsx=off"}), icelake),
       required("rtm"),
       {"feature-withdrawn"},
       {"booted with tsx=off"},
       tsx_next,
       {}},
      // Under a hypervisor without a word of the kernel's, the CPU model may
      // be what hides TSX: the hypervisor's fix, as before.
      {"TsxHiddenByTheCpuModel",
       icelake,
       xtest_runs,
       with_own_cpuinfo(linux_with({"tsx=on"}), icelake),
       required("rtm"),
       {"vm-model-lacks-extension", "runs-but-not-claimed"},
       {},
       {"CPU model with RTM"},
       {"withdrawn"}},
      {"TsxStateOfAnotherMitigation",
       icelake,
       xtest_runs,
       with_tsx_state(with_own_cpuinfo(linux_with({}), icelake),
                      "Mitigation: Clear CPU buffers; SMT vulnerable"),
       required("rtm"),
       {"vm-model-lacks-extension", "runs-but-not-claimed"},
       {},
       {},
       {"withdrawn"}},
      {"TsxOffWordWithoutTsx",
       icelake,
       probes(),
       with_own_cpuinfo(linux_with({"tsx=off"}), icelake),
       required("rtm"),
       {"vm-model-lacks-extension"},
       {},
       {},
       {"withdrawn"}},
      // Under a user-mode emulator the kernel's files are the host's.
      {"TsxOffOnTheEmulatorsHost",
       under_hypervisor(icelake_sp_cpu(), "TCGTCGTCGTCG"),
       xtest_runs,
       with_tsx_state(with_foreign_cpuinfo(linux_with({})), "Mitigation: TSX disabled"),
       required("rtm"),
       {"vm-model-lacks-extension", "runs-but-not-claimed"},
       {},
       {},
       {"withdrawn"}},
      // Zen 5 under KVM: the kernel has dropped rdseed, CPUID claims it.
      {"RdseedWithdrawnUnderKvm",
       zen5,
       probes(),
       with_own_cpuinfo(linux_with({}), zen5, {"rdseed"}),
       default_need(),
       {"feature-withdrawn"},
       {"RDSEED is withdrawn here for AMD-SB-7055", "16- and 32-bit forms may return 0",
        "RDSEED32 is broken. Disabling the corresponding CPUID bit.", "lacks rdseed.",
        "CPUID still claims RDSEED", "use the broken instruction"},
       rdseed_next,
       {"Have scripts ask CPUID", "node_cpu_flag_info"}},
      {"RdseedWithdrawnUnderKvmAsked",
       zen5,
       probes(),
       with_own_cpuinfo(linux_with({}), zen5, {"rdseed"}),
       required("rdseed"),
       {"feature-withdrawn"},
       {"CPUID still claims RDSEED"},
       rdseed_next,
       {}},
      // The broken form answers 0 to the probe too.
      {"RdseedWithdrawnAndRefused",
       zen5,
       probes().refused(feature_rdseed),
       with_own_cpuinfo(linux_with({}), zen5, {"rdseed"}),
       default_need(),
       {"feature-withdrawn"},
       {},
       rdseed_next,
       {"Do not trust CPUID"}},
      {"RdseedWithdrawnBesideClearcpuid",
       zen5,
       probes(),
       with_own_cpuinfo(linux_with({"clearcpuid=avx2"}), zen5, {"rdseed", "avx2"}),
       default_need(),
       {"feature-withdrawn", "proc-cpuinfo-differs"},
       {"lacks avx2, which CPUID claims"},
       {"clearcpuid=avx2 clears it", "getrandom(2)"},
       {"lacks avx2, rdseed", "lacks rdseed, avx2"}},
      // On bare metal the kernel clears CPUID's bit too; the instruction runs.
      {"RdseedWithdrawnOnBareMetal",
       zen5_bare_without_rdseed,
       probes().running(feature_rdseed),
       with_own_cpuinfo(linux_with({}), zen5_bare_without_rdseed),
       required("rdseed"),
       {"feature-withdrawn"},
       {"CPUID no longer claims RDSEED, though the instruction still runs", "On bare metal"},
       rdseed_next,
       {"processor lacks", "runs here although"}},
      {"RdseedWithdrawnOnBareMetalByDefault",
       zen5_bare_without_rdseed,
       probes().running(feature_rdseed),
       with_own_cpuinfo(linux_with({}), zen5_bare_without_rdseed),
       default_need(),
       {"all-good"},
       {},
       {},
       {}},
      // Not withdrawn: cleared by the user's own clearcpuid=, or on a family
      // with no erratum known.
      {"RdseedClearedByClearcpuid",
       zen5,
       probes(),
       with_own_cpuinfo(linux_with({"clearcpuid=rdseed"}), zen5, {"rdseed"}),
       default_need(),
       {"proc-cpuinfo-differs"},
       {"lacks rdseed"},
       {"clearcpuid=rdseed clears it"},
       {"withdrawn"}},
      // Under KVM, with RDSEED not claimed and no sign of the kernel's (tsx=
      // is TSX's), the CPU model may be what hides it.
      {"RdseedHiddenByTheCpuModel",
       without(zen5, 7, cpuid_ebx, rdseed),
       probes().running(feature_rdseed),
       with_tsx_state(
           with_own_cpuinfo(linux_with({"tsx=off"}), without(zen5, 7, cpuid_ebx, rdseed)),
           "Mitigation: TSX disabled"),
       required("rdseed"),
       {"vm-model-lacks-extension", "runs-but-not-claimed"},
       {},
       {"CPU model with RDSEED"},
       {"withdrawn"}},
      // Family 0x1a's model 0x50 is no Zen 5.
      {"RdseedHiddenOnAnotherModel",
       with_register(zen5, 1, cpuid_eax, 0x00b50f00),
       probes(),
       with_own_cpuinfo(linux_with({}), with_register(zen5, 1, cpuid_eax, 0x00b50f00), {"rdseed"}),
       default_need(),
       {"proc-cpuinfo-differs"},
       {"lacks rdseed, which CPUID claims"},
       {},
       {"withdrawn"}},
      {"RdseedHiddenOnZen3",
       zen3,
       probes(),
       with_own_cpuinfo(linux_with({}), zen3, {"rdseed"}),
       default_need(),
       {"proc-cpuinfo-differs"},
       {"lacks rdseed, which CPUID claims"},
       {"Have scripts ask CPUID"},
       {"withdrawn"}},
      {"RdseedHiddenOnZen3Asked",
       zen3,
       probes(),
       with_own_cpuinfo(linux_with({}), zen3, {"rdseed"}),
       required("rdseed"),
       {"all-good"},
       {},
       {},
       {}},
  };
  for (const cause_case& entry : cases) {
    check(entry);
  }
  // What stands in the way, and why, where the feature is asked for.
  const struct {
    const char* name;
    explain_answer answer;
    int feature;
    const char* why;
  } asked[] = {
      {"RdseedUnderKvm",
       explain(zen5, probes(), with_own_cpuinfo(linux_with({}), zen5, {"rdseed"}),
               required("rdseed")),
       feature_rdseed, "withdrawn for AMD-SB-7055, though CPUID still claims it"},
      {"TsxUnderKvm", explain(icelake, xtest_runs, tsx_disabled, required("rtm,hle")), feature_hle,
       "withdrawn for TAA (CVE-2019-11135), and no longer claimed by CPUID"},
  };
  for (const auto& entry : asked) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(stands_in_the_way(entry.answer, entry.feature));
    EXPECT_EQ(why_missing(entry.answer, entry.feature), entry.why);
  }
  // tsx= as the kernel reads it: four characters, off but for on and auto.
  for (const auto& word : std::vector<std::pair<const char*, bool>>{{"tsx=off", true},
                                                                    {"tsx=", true},
                                                                    {"tsx=of", true},
                                                                    {"tsx=onion", true},
                                                                    {"tsx=on", false},
                                                                    {"tsx=auto", false},
                                                                    {"tsx=autox", false}}) {
    SCOPED_TRACE(word.first);
    const explain_answer answer =
        explain(icelake, xtest_runs, with_own_cpuinfo(linux_with({"tsx=on", word.first}), icelake),
                required("rtm"));
    EXPECT_EQ(answer.withdrawn.feature[feature_rtm], word.second);
  }
}

// An override names itself, its value and how to remove it; the levels stay
// the processor's, and --require never names it.
TEST_F(Causes, AnInheritedOverrideIsNamedWithItsValue) {
  environment.set("LIBYUV_DISABLE_AVX2", "false");
  environment.set("LIBYUV_DISABLE_SSE2", "0");
  check({"Default",
         kvm_haswell,
         probes(),
         linux_with({}),
         default_need(),
         {"override-set"},
         {"LIBYUV_DISABLE_AVX2=false"},
         {"unset LIBYUV_DISABLE_AVX2"},
         {"LIBYUV_DISABLE_SSE2"}});
  check({"Required",
         kvm_haswell,
         probes(),
         linux_with({}),
         required("x86-64-v3"),
         {"all-good"},
         {},
         {},
         {"LIBYUV"}});
}

// What an override turns off, as its cause words it: the conversion trial
// goes with AVX2 (LIBYUV_DISABLE_AVX2, or _ASM, which clears every bit),
// never with a bit that leaves AVX2 on (_AVX, _SSE2).
TEST_F(Causes, AnOverrideSaysWhetherItTurnsTheTrialOff) {
  const std::string trial_off = "the flag set's answers and the conversion trial are turned off";
  const struct {
    const char* variable;
    bool trial_off;
  } overrides[] = {
      {"LIBYUV_DISABLE_AVX2", true},
      {"LIBYUV_DISABLE_ASM", true},
      {"LIBYUV_DISABLE_AVX", false},
      {"LIBYUV_DISABLE_SSE2", false},
  };
  for (const auto& each : overrides) {
    env_guard scoped;
    ASSERT_TRUE(scoped.set(each.variable, "1"));
    const std::string set = std::string(each.variable) + "=1";
    check({each.variable,
           kvm_haswell,
           probes(),
           linux_with({}),
           default_need(),
           {"override-set"},
           {set, each.trial_off ? trial_off : "the flag set's answers are turned off"},
           {},
           each.trial_off ? phrases{} : phrases{"conversion trial"}});
  }
}

// What x86-64-v3 needs beside AVX and AVX2, asked for alone: its reason
// says the machine has AVX and AVX2 only where it has both.
TEST_F(Causes, TheRestOfX86_64V3AskedForAlone) {
  const fake_cpu sandy_bridge = bare_metal(sandy_bridge_cpu());
  const fake_cpu haswell_without_bmi2 = without(bare_metal(haswell_cpu()), 7, cpuid_ebx, 1u << 8);
  const struct {
    const char* name;
    fake_cpu cpu;
    const char* cause;
    const char* why;
    phrases never;
  } cases[] = {
      {"SandyBridge",
       sandy_bridge,
       "processor-lacks-v3",
       "The processor does not have BMI2, which x86-64-v3 needs",
       {"has AVX and AVX2"}},
      {"KvmSandyBridge",
       under_hypervisor(sandy_bridge, "KVMKVMKVM"),
       "vm-model-lacks-v3",
       "gives the machine does not have BMI2, which x86-64-v3 needs",
       {"has AVX and AVX2"}},
      {"HaswellWithoutBmi2",
       haswell_without_bmi2,
       "processor-lacks-v3",
       "The processor has AVX and AVX2, but not BMI2, which x86-64-v3 also needs",
       {}},
      {"KvmHaswellWithoutBmi2",
       under_hypervisor(haswell_without_bmi2, "KVMKVMKVM"),
       "vm-model-lacks-v3",
       "gives the machine has AVX and AVX2, but not BMI2",
       {}},
  };
  for (const auto& entry : cases) {
    check({entry.name,
           entry.cpu,
           probes(),
           linux_with({}),
           required("bmi2"),
           {entry.cause},
           {entry.why},
           {},
           entry.never});
  }
}

// Each platform's setting for the AVX-512 its CPU model hides, asked for
// with --require x86-64-v4: a baseline or model that has it, never the one
// for x86-64-v3.
TEST_F(Causes, EachHypervisorsFixForAvx512) {
  const uint32_t avx512_f_dq_cd_bw_vl = 0xd0030000;
  const fake_cpu hidden =
      without(with_xcr0(skylake_sp_cpu(), 0x7), 7, cpuid_ebx, avx512_f_dq_cd_bw_vl);
  const struct {
    const char* name;
    const char* signature;
    os_facts os;
    bool own_cpuinfo;
    phrases next;
    phrases never;
  } platforms[] = {
      {"Kvm",
       "KVMKVMKVM",
       linux_with({}),
       false,
       {"in Proxmox the CPU type host or x86-64-v4", "Skylake-Server"},
       {"x86-64-v3", "Haswell"}},
      {"Vmware",
       "VMwareVMware",
       linux_with({}),
       false,
       {"EVC mode", "the Intel Skylake generation or later (AMD: Zen 4 or later)"},
       {"Haswell", "Nehalem"}},
      {"QemuUserMode",
       "TCGTCGTCGTCG",
       with_foreign_cpuinfo(linux_with({})),
       false,
       {"QEMU_CPU=max", "its software emulation has no AVX-512"},
       {"Haswell"}},
      {"QemuSystem",
       "TCGTCGTCGTCG",
       linux_with({}),
       true,
       {"-cpu max; its software emulation has no AVX-512"},
       {"Haswell"}},
      {"Unknown", "ZZZZZZZZZZZZ", linux_with({}), false, {"(x86-64-v4)"}, {"x86-64-v3"}},
  };
  for (const auto& where : platforms) {
    const fake_cpu cpu = under_hypervisor(hidden, where.signature);
    check({where.name,
           cpu,
           probes(),
           where.own_cpuinfo ? with_own_cpuinfo(where.os, cpu) : where.os,
           required("x86-64-v4"),
           {"vm-model-lacks-v4"},
           {"AVX512F"},
           where.next,
           where.never});
  }
}

// Every id of the table is named once, with a summary; all-good comes
// first, where --list shows it.
TEST(CauseTable, IdsAreUniqueAndEachHasASummary) {
  std::vector<std::string> seen;
  for (const cause_entry& entry : cause_table()) {
    EXPECT_EQ(std::count(seen.begin(), seen.end(), entry.id), 0) << entry.id;
    seen.push_back(entry.id);
    EXPECT_GT(strlen(entry.summary), 10u) << entry.id;
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "all-good");
  EXPECT_STREQ(all_good().id, "all-good");
}

}  // namespace
