// Who runs the machine: the hypervisor by its CPUID signature, DMI's
// names where they say more, the cloud and WSL.
#include "platform.h"

#include <cstring>

#include "cpu/baseline_build.h"

namespace {

bool contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// One CPUID signature and what it stands for. The match is on the whole string, so padding spaces
// in a signature are part of it.
struct signature_name {
  const char* signature;
  platform_kind kind;
  const char* name;
};

// KVM pads its signature with zero bytes, which end the C string after nine characters; bhyve and
// Parallels pad with spaces, which have to stay here for strcmp to match.
const signature_name signatures[] = {
    {"KVMKVMKVM", platform_kind::kvm, "KVM"},
    {"Microsoft Hv", platform_kind::hyper_v, "Hyper-V"},
    {"VMwareVMware", platform_kind::vmware, "VMware"},
    {"VBoxVBoxVBox", platform_kind::virtualbox, "VirtualBox"},
    {"XenVMMXenVMM", platform_kind::xen, "Xen"},
    {"TCGTCGTCGTCG", platform_kind::qemu_tcg, "QEMU's emulator (TCG)"},
    {"bhyve bhyve ", platform_kind::other_hypervisor, "bhyve"},
    {"prl hyperv  ", platform_kind::other_hypervisor, "Parallels"},
    {"ACRNACRNACRN", platform_kind::other_hypervisor, "ACRN"},
};

// Clouds by their DMI names.
struct cloud_name {
  const char* field;  // "vendor", "product" or "asset"
  const char* text;
  const char* name;
  bool product_is_instance_type;
};

// The first row that matches wins, and a field must equal the text exactly, not merely contain it.
const cloud_name clouds[] = {
    {"vendor", "Amazon EC2", "Amazon EC2", true},
    {"product", "Google Compute Engine", "Google Compute Engine", false},
    {"asset", "7783-7084-3265-9085-8269-3286-77", "Microsoft Azure", false},
    {"vendor", "Alibaba Cloud", "Alibaba Cloud", false},
    {"asset", "OracleCloud.com", "Oracle Cloud", false},
    {"vendor", "DigitalOcean", "DigitalOcean", false},
    {"vendor", "Hetzner", "Hetzner Cloud", false},
    {"product", "OpenStack Nova", "OpenStack", false},
};

bool dmi_says_virtualbox(const os_facts& os) {
  return os.dmi_product_name == "VirtualBox" || os.dmi_sys_vendor == "innotek GmbH";
}

}  // namespace

platform identify_platform(const explain_facts& facts) {
  platform found;
  const os_facts& os = facts.os;
  const cpuinfo_facts& cpuinfo = os.cpuinfo;
  // A file that was not read, or that names no vendor, proves nothing and leaves this false.
  // Otherwise one difference in vendor, family or model is enough.
  found.cpuinfo_foreign =
      cpuinfo.readable && !cpuinfo.vendor.empty() &&
      (cpuinfo.vendor != facts.vendor || cpuinfo.family != static_cast<int>(facts.family) ||
       cpuinfo.model != static_cast<int>(facts.model));
  if (contains(os.kernel_release, "Microsoft")) {
    found.wsl = wsl_version::wsl1;
  } else if (contains(os.kernel_release, "microsoft")) {
    found.wsl = wsl_version::wsl2;
  }
  // Name, evidence and cloud stay empty on bare metal, whatever DMI says; the WSL version and
  // cpuinfo_foreign are already set.
  if (!facts.hypervisor) {
    found.kind = platform_kind::bare_metal;
    return found;
  }
  // The answer for a signature the table does not know; a matching row below replaces both kind
  // and name.
  found.kind = platform_kind::other_hypervisor;
  found.name = facts.hypervisor_signature[0] != '\0'
                   ? std::string("a hypervisor (signature \"") + facts.hypervisor_signature + "\")"
                   : "a hypervisor";
  found.evidence = std::string("CPUID signature \"") + facts.hypervisor_signature + "\"";
  for (const signature_name& known : signatures) {
    if (strcmp(facts.hypervisor_signature, known.signature) == 0) {
      found.kind = known.kind;
      found.name = known.name;
    }
  }
  // Under a user-mode emulator every file of the host is the host's: its
  // DMI names too.
  if (found.kind == platform_kind::qemu_tcg) {
    // Without a readable /proc/cpuinfo the two modes cannot be told apart, and the kind stays
    // qemu_tcg.
    if (found.cpuinfo_foreign) {
      found.kind = platform_kind::qemu_user;
      found.name = "QEMU's user-mode emulator";
      found.evidence += ", and /proc/cpuinfo describes another processor";
    } else if (cpuinfo.readable) {
      found.kind = platform_kind::qemu_system;
    }
    return found;
  }
  if ((found.kind == platform_kind::kvm || found.kind == platform_kind::hyper_v) &&
      dmi_says_virtualbox(os)) {
    // The name is built from the one it replaces, so "KVM" becomes "VirtualBox (through KVM's
    // interface)". Returning here skips the clouds.
    found.name = std::string("VirtualBox (through ") + found.name + "'s interface)";
    found.kind = platform_kind::virtualbox;
    found.evidence += ", DMI \"" + os.dmi_sys_vendor + " " + os.dmi_product_name + "\"";
    return found;
  }
  for (const cloud_name& cloud : clouds) {
    // Whatever is neither "vendor" nor "product" reads the chassis asset tag.
    const std::string& field = strcmp(cloud.field, "vendor") == 0    ? os.dmi_sys_vendor
                               : strcmp(cloud.field, "product") == 0 ? os.dmi_product_name
                                                                     : os.dmi_chassis_asset_tag;
    if (field == cloud.text) {
      found.cloud = cloud.name;
      // On Amazon EC2 the product name is the instance type, such as "m5.large"; elsewhere
      // instance stays empty.
      if (cloud.product_is_instance_type && !os.dmi_product_name.empty()) {
        found.instance = os.dmi_product_name;
      }
      found.evidence += ", DMI \"" + os.dmi_sys_vendor + " " + os.dmi_product_name + "\"";
      break;
    }
  }
  return found;
}
