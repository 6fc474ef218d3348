// What runs this machine, from what it can see: the hypervisor's CPUID
// signature, corrected by the DMI names where a guest shows a borrowed one
// (VirtualBox's paravirtualisation shows KVM's or Hyper-V's), the cloud
// that names itself there, WSL's kernel, and whether /proc/cpuinfo
// describes this processor at all (under a user-mode emulator it is the
// host's). And, for each, what to change where it hides features.
#pragma once

#include <string>

#include "facts.h"

enum class platform_kind {
  bare_metal,
  kvm,
  hyper_v,
  vmware,
  virtualbox,
  xen,
  qemu_system,  // QEMU's TCG emulating a whole machine
  qemu_user,    // QEMU's TCG running this program alone (qemu-x86_64)
  qemu_tcg,     // TCG, whichever of the two
  other_hypervisor,
};

enum class wsl_version { none, wsl1, wsl2 };

struct platform {
  platform_kind kind = platform_kind::bare_metal;
  std::string name;      // "KVM", "Hyper-V", "VirtualBox (through KVM's interface)"
  std::string evidence;  // "CPUID signature KVMKVMKVM", "DMI: innotek GmbH VirtualBox"
  std::string cloud;     // "Amazon EC2", "Microsoft Azure"; "" when none names itself
  std::string instance;  // the cloud's instance type where DMI gives it
  wsl_version wsl = wsl_version::none;
  // /proc/cpuinfo was read and describes another processor than CPUID's.
  bool cpuinfo_foreign = false;
};

platform identify_platform(const explain_facts& facts);

// What to do where the platform's CPU model hides features of a level
// (1 to 4), named in names.
std::string hidden_features_fix(const platform& where, int level, const std::string& names);
// Where the highest basic CPUID leaf is held below 7.
std::string cpuid_limit_fix(const platform& where);
