// What the operating system says about the processor's state, beside CPUID
// and XCR0: the kernel command-line words that change the answers, the
// gather-data-sampling mitigation and TSX's, the platform's DMI names, the kernel's
// own view in /proc/cpuinfo, and the loader's tunables. One file per
// platform: os_facts_linux.cpp reads /proc, sysfs and the environment,
// os_facts_windows.cpp has nothing of the kind to read.
#pragma once

#include <string>
#include <vector>

// The first processor of /proc/cpuinfo.
struct cpuinfo_facts {
  bool readable = false;
  std::string vendor;  // vendor_id
  int family = -1;     // cpu family, -1 when absent
  int model = -1;
  std::vector<std::string> flags;
};

struct os_facts {
  const char* system = "";  // "Linux", "Windows"
  // The platform has a kernel command line to read (Linux).
  bool has_command_line = false;
  bool command_line_readable = false;
  // The words that change these answers, in the command line's order:
  // noxsave, clearcpuid=..., gather_data_sampling=..., mitigations=...
  std::vector<std::string> words;
  // The first line of .../vulnerabilities/gather_data_sampling; "" when the
  // file is absent or unreadable, which gds_state_known says.
  bool gds_state_known = false;
  std::string gds_state;
  // Likewise .../vulnerabilities/tsx_async_abort, which says "Mitigation:
  // TSX disabled" where the kernel turned TSX off against it.
  bool tsx_state_known = false;
  std::string tsx_state;
  // The command line's last tsx= word, the one the kernel reads; "" without
  // one. Not among the words above: it changes nothing but where TSX is
  // withdrawn, which its cause says.
  std::string tsx_word;
  // /proc/sys/kernel/osrelease: WSL's kernels name themselves there.
  std::string kernel_release;
  // /sys/class/dmi/id: who made the (virtual) machine; "" when unknown.
  std::string dmi_sys_vendor;
  std::string dmi_product_name;
  std::string dmi_chassis_asset_tag;
  cpuinfo_facts cpuinfo;
  // Linux gives a process AMX's tile data only once it asks
  // (arch_prctl(ARCH_REQ_XCOMP_PERM)): whether it was asked here, and what
  // it answered avx_explain ("" when granted, else its error).
  bool amx_permission_asked = false;
  bool amx_permission_granted = false;
  std::string amx_permission_error;
  // The platform's dynamic loader is glibc's, which reads GLIBC_TUNABLES.
  bool has_glibc_loader = false;
  bool glibc_tunables_set = false;
  std::string glibc_tunables;
};

// Reads them; a file that is absent or unreadable is a fact, not an error.
os_facts read_os_facts();

// Finds the words among a command line's, and its last tsx= (for
// read_os_facts and its tests).
void keep_relevant_words(const char* command_line, os_facts& facts);
// Reads /proc/cpuinfo's first processor from its text.
cpuinfo_facts parse_cpuinfo(const std::string& text);
