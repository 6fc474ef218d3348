// Each platform's own setting for what a guest sees, where its CPU model
// hides features or CPUID is held below a leaf.
#include "hypervisor_remedies.h"

#include "cpu/baseline_build.h"

namespace {

// The range test guards the index: level 0, an extension of no level, and anything above 4 give an
// empty word instead of reading past the array.
const char* level_word(int level) {
  static const char* const words[] = {"", "x86-64-v1", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
  return level >= 1 && level <= 4 ? words[level] : "";
}

// Picks the advice by level, since the smallest sufficient model differs. Levels 1 and 2 leave
// names out, as a model of that level brings its features together; the others put names into the
// sentence.
std::string kvm_fix(int level, const std::string& names) {
  switch (level) {
    // The pronoun follows the text of names: "AES and SHA" contains " and " and gives "them",
    // "AES" alone gives "it". This depends on the list joining its last two names with that word.
    case 0:
      return "Give the machine a CPU model with " + names + ", where the host has " +
             (names.find(" and ") != std::string::npos ? "them" : "it") +
             ": in Proxmox the CPU type host; in libvirt "
             "host-passthrough, or a <feature policy='require'> for each; with QEMU -cpu host, "
             "or its model with +FLAG for each.";
    case 1:
      return "Give the machine a 64-bit CPU model: in Proxmox the CPU type host (or any x86-64 "
             "type), in libvirt host-passthrough or host-model, with QEMU -cpu host or qemu64.";
    case 2:
      return "Give the machine a CPU model with x86-64-v2: in Proxmox the CPU type x86-64-v2-AES "
             "or host (kvm64, its old default, lacks it); in libvirt host-passthrough or "
             "host-model; with QEMU -cpu host, or a model from Nehalem on.";
    // host-model and Haswell, offered for level 3, are not named here; the example model has to be
    // one with AVX-512.
    case 4:
      return "Give the machine a CPU model with " + names +
             ", where the host has them: in Proxmox the CPU type host or x86-64-v4; in libvirt "
             "host-passthrough; with QEMU -cpu host, or a model with AVX-512 such as "
             "Skylake-Server.";
    // Takes level 3 and any value without a case of its own, so every call returns a sentence.
    default:
      return "Give the machine a CPU model with " + names +
             ", where the host has them: in Proxmox the CPU type host or x86-64-v3; in libvirt "
             "host-passthrough or host-model; with QEMU -cpu host, or a model from Haswell on. "
             "Other KVM-based managers have a CPU model setting of their own.";
  }
}

// Returns the end of a sentence, without a capital or a full stop: hidden_features_fix puts it
// after "a baseline with NAMES: " and goes on with a semicolon.
std::string vmware_baseline(int level) {
  switch (level) {
    // An extension belongs to no level, so no one generation can be named for it.
    case 0:
      return "a generation whose processors have them";
    // Levels 1 and 2 share an answer, as the Nehalem generation already has all of x86-64-v2.
    case 1:
    case 2:
      return "the Intel Nehalem generation or later (AMD: Opteron Generation 4 or later)";
    case 4:
      return "the Intel Skylake generation or later (AMD: Zen 4 or later)";
    default:
      return "the Intel Haswell generation or later (AMD: Zen or later)";
  }
}

}  // namespace

// Chooses by who can change the setting: the cloud's instance type first, then the hypervisor's
// own option. Both names and level are needed, as some texts list the features while others pick a
// model or baseline by level.
std::string hidden_features_fix(const platform& where, int level, const std::string& names) {
  // Asked before the kind of hypervisor, because a cloud's customer cannot reach the hypervisor's
  // settings and can change just the instance type. Where the type is unknown, the words " of
  // type" are left out with it.
  if (!where.cloud.empty()) {
    return "This is a " + where.cloud + " instance" +
           (where.instance.empty() ? "" : " of type " + where.instance) +
           ": its instance type decides what the machine sees. Choose a type whose processor "
           "has " +
           names + " (the provider lists each type's processor).";
  }
  switch (where.kind) {
    case platform_kind::kvm:
      return kvm_fix(level, names);
    case platform_kind::hyper_v:
      // WSL 2 runs on Hyper-V too, but its machine has no processor compatibility setting of its
      // own to turn off, so the advice looks to the machine Windows runs in.
      if (where.wsl == wsl_version::wsl2) {
        return "WSL 2's virtual machine sees what Windows sees: where Windows itself runs in a "
               "virtual machine, turn off that machine's processor compatibility (or its "
               "hypervisor's like setting); on a physical machine, the processor lacks " +
               names + ".";
      }
      return "Turn off the virtual machine's processor compatibility, which hides features "
             "newer than a baseline: with the machine shut down, run Set-VMProcessor -VMName "
             "NAME -CompatibilityForMigrationEnabled $false in an administrator's PowerShell "
             "(Hyper-V Manager: Settings, Processor, Compatibility), then start it. Where this "
             "is Windows itself on Hyper-V, the processor lacks " +
             names + ".";
    case platform_kind::vmware:
      // The machine must be powered off and on, as a running one, or one restarted from within,
      // keeps the features it was started with.
      return "Raise the EVC mode (Enhanced vMotion Compatibility) of the machine's cluster, or "
             "its own per-VM EVC mode, to a baseline with " +
             names + ": " + vmware_baseline(level) +
             "; then power the machine off and on. Workstation and Fusion pass on the host's "
             "features.";
    // The remedy is the same for every level, so neither names nor level is used here.
    case platform_kind::virtualbox:
      return "VirtualBox hides AVX and AVX2 where it runs through Hyper-V (a turtle in its status "
             "bar): on a Windows host, turn off Hyper-V, WSL 2, Virtual Machine Platform, "
             "Windows Hypervisor Platform and memory integrity (Core isolation), then restart "
             "Windows. Otherwise update VirtualBox, whose older versions pass on fewer "
             "features, and give the machine the host's CPU profile (VBoxManage modifyvm NAME "
             "--cpu-profile host).";
    case platform_kind::xen:
      return "The guest's CPUID policy hides " + names +
             ": remove their masks from the cpuid= line of its xl configuration, or, where its "
             "pool levels the features to its oldest host (XenServer, XCP-ng), move it to a "
             "pool whose hosts all have them.";
    case platform_kind::qemu_user:
      // The bracket opened in the first literal is closed after the optional clause, so that
      // clause must stay between them. Level 4 gets it because the fullest emulated model still
      // has no AVX-512, and -cpu max alone would not help.
      return std::string("Give the emulator a fuller CPU model (QEMU_CPU=max, or -cpu max") +
             (level == 4 ? "; its software emulation has no AVX-512, so a native x86 machine "
                           "with it"
                         : "") +
             "), or use a native build or image for the host's own architecture, which the "
             "emulator is translating this program for.";
    case platform_kind::qemu_system:
      // Level 3 reads "(-cpu max, or Haswell)", as Haswell has what x86-64-v3 needs. Level 4 drops
      // Haswell, which has no AVX-512, and says that the emulation has none either.
      return std::string(
                 "QEMU emulates this machine's processor in software: give it a model "
                 "with ") +
             names + " (-cpu max" + (level == 3 ? ", or Haswell" : "") +
             (level == 4 ? "; its software emulation has no AVX-512" : "") +
             "), or run it with hardware virtualisation (-accel kvm -cpu host).";
    // The words serve both of QEMU's emulators, the whole machine's and the user-mode one, so each
    // remedy is offered beside the other.
    case platform_kind::qemu_tcg:
      return std::string(
                 "QEMU emulates this processor in software: give it a fuller model "
                 "(-cpu max, or QEMU_CPU=max for its user-mode emulator") +
             (level == 4 ? "; its software emulation has no AVX-512" : "") +
             "), or run a native build, or the machine with hardware virtualisation.";
    // For a platform with no text of its own, its name and the level word carry the advice: level
    // 3 ends in " (x86-64-v3).", level 0 in the names alone.
    default:
      return where.name + " hides " + names +
             " from this machine: its CPU settings (a host or passthrough model, a baseline or "
             "a compatibility setting) decide what a guest sees. Give the machine the host's "
             "features, or a model with " +
             names + (level >= 1 ? std::string(" (") + level_word(level) + ")" : "") + ".";
  }
}

// Chooses by what holds the limit: WSL 1, the firmware, QEMU's CPU model or another hypervisor.
std::string cpuid_limit_fix(const platform& where) {
  // Tested before the kind, so that WSL 1 gets its own remedy whatever platform was found beneath
  // it. No firmware or CPU model setting is then mentioned.
  if (where.wsl == wsl_version::wsl1) {
    return "WSL 1 shows this limit: move the distribution to WSL 2 (wsl --set-version NAME 2).";
  }
  switch (where.kind) {
    case platform_kind::bare_metal:
      return "Lift the limit: turn off \"Limit CPUID Maxval\" in the firmware setup; under WSL "
             "1, move the distribution to WSL 2 (wsl --set-version NAME 2).";
    // These four share one remedy because the CPU model's level property is QEMU's, with hardware
    // virtualisation or without.
    case platform_kind::kvm:
    case platform_kind::qemu_system:
    case platform_kind::qemu_user:
    case platform_kind::qemu_tcg:
      return "Lift the CPU model's level: QEMU's level= property (as in -cpu Haswell,level=6) "
             "or its manager's CPUID level setting holds it below 7; leave it out, or set it "
             "to 7 or more.";
    // Neither the hypervisor's setting nor the host's firmware can be ruled out here, so both are
    // named.
    default:
      return where.name +
             " holds CPUID's highest leaf below 7: lift its CPUID level setting, "
             "or turn off \"Limit CPUID Maxval\" in the host's firmware setup.";
  }
}
