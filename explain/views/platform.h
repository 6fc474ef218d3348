// What runs this machine, from what it can see: the hypervisor's CPUID
// signature, corrected by the DMI names where a guest shows a borrowed one
// (VirtualBox's paravirtualisation shows KVM's or Hyper-V's), the cloud
// that names itself there, WSL's kernel, and whether /proc/cpuinfo
// describes this processor at all (under a user-mode emulator it is the
// host's). What to change on each is the causes' (hypervisor_remedies.h).
#pragma once

#include <string>

#include "explain/machine/facts.h"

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
