// Linux: the kernel's command line, its gather-data-sampling and TSX
// states and release, the machine's DMI names, /proc/cpuinfo, and
// GLIBC_TUNABLES.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu/baseline_build.h"
#include "os_facts.h"

namespace {

// A small text file, or its first line without the newline; false when it
// cannot be opened or read.
bool read_text(const char* path, std::string& text, bool first_line_only) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    return false;
  }
  text.clear();
  char chunk[4096];
  size_t got = 0;
  while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
    text.append(chunk, got);
    // /proc/cpuinfo repeats itself for every processor; the first is enough.
    if (text.find(first_line_only ? "\n" : "\n\n") != std::string::npos) {
      break;
    }
  }
  const bool failed = ferror(file) != 0 && text.empty();
  fclose(file);
  if (failed) {
    return false;
  }
  if (first_line_only) {
    text.resize(std::min(text.size(), text.find('\n')));
  }
  return true;
}

std::string first_line(const char* path, bool& known) {
  std::string line;
  known = read_text(path, line, true);
  return line;
}

std::string first_line(const char* path) {
  bool known = false;
  return first_line(path, known);
}

// asm/prctl.h's, and the tile data's state component.
constexpr long arch_req_xcomp_perm = 0x1023;
constexpr long xfeature_xtiledata = 18;

void ask_amx_permission(os_facts& facts) {
  facts.amx_permission_asked = true;
  if (syscall(SYS_arch_prctl, arch_req_xcomp_perm, xfeature_xtiledata) == 0) {
    facts.amx_permission_granted = true;
  } else {
    facts.amx_permission_error = strerror(errno);
  }
}

}  // namespace

os_facts read_os_facts() {
  os_facts facts;
  facts.system = "Linux";
  facts.has_command_line = true;
  bool known = false;
  const std::string command_line = first_line("/proc/cmdline", known);
  facts.command_line_readable = known;
  if (known) {
    keep_relevant_words(command_line.c_str(), facts);
  }
  facts.gds_state =
      first_line("/sys/devices/system/cpu/vulnerabilities/gather_data_sampling", known);
  facts.gds_state_known = known;
  facts.tsx_state = first_line("/sys/devices/system/cpu/vulnerabilities/tsx_async_abort", known);
  facts.tsx_state_known = known;
  facts.kernel_release = first_line("/proc/sys/kernel/osrelease");
  facts.dmi_sys_vendor = first_line("/sys/class/dmi/id/sys_vendor");
  facts.dmi_product_name = first_line("/sys/class/dmi/id/product_name");
  facts.dmi_chassis_asset_tag = first_line("/sys/class/dmi/id/chassis_asset_tag");
  std::string cpuinfo;
  if (read_text("/proc/cpuinfo", cpuinfo, false)) {
    facts.cpuinfo = parse_cpuinfo(cpuinfo);
  }
  ask_amx_permission(facts);
  facts.has_glibc_loader = true;
  const char* tunables = getenv("GLIBC_TUNABLES");
  facts.glibc_tunables_set = tunables != nullptr;
  facts.glibc_tunables = tunables != nullptr ? tunables : "";
  return facts;
}
