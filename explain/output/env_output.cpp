// The level in the three spellings builds and registries use: the number,
// Go's GOAMD64, and the OCI platform's variant as containerd normalises it
// (linux/amd64 for v1, which carries none). A processor without even v1
// runs no amd64 code: GOAMD64 is empty there, and the platform 32-bit.
#include <string>

#include "cpu/baseline_build.h"
#include "machine_formats.h"

std::string env_text(const explain_answer& answer) {
  const int level = highest_supported_level(answer);
  const std::string variant = "v" + std::to_string(level);
  std::string out = "X86_64_LEVEL=" + std::to_string(level) + "\n";
  out += "GOAMD64=" + (level >= 1 ? variant : std::string()) + "\n";
  out += "OCI_PLATFORM=" +
         std::string(level == 0   ? "linux/386"
                     : level == 1 ? "linux/amd64"
                                  : "linux/amd64/" + variant) +
         "\n";
  return out;
}
