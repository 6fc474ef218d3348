// Linux: the kernel's command line and its gather-data-sampling state.
#include <cstdio>
#include <cstring>

#include "cpu/baseline_build.h"
#include "os_facts.h"

namespace {

// The first line of a small text file, without its newline; false when the
// file cannot be opened or read.
bool first_line(const char* path, char* line, size_t size) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    return false;
  }
  const bool read = fgets(line, static_cast<int>(size), file) != nullptr;
  fclose(file);
  if (!read) {
    return false;
  }
  line[strcspn(line, "\n")] = '\0';
  return true;
}

}  // namespace

os_facts read_os_facts() {
  os_facts facts = {};
  facts.system = "Linux";
  facts.has_command_line = true;
  char command_line[4096];
  facts.command_line_readable = first_line("/proc/cmdline", command_line, sizeof command_line);
  if (facts.command_line_readable) {
    keep_relevant_words(command_line, facts);
  }
  facts.gds_state_known = first_line("/sys/devices/system/cpu/vulnerabilities/gather_data_sampling",
                                     facts.gds_state, sizeof facts.gds_state);
  return facts;
}
