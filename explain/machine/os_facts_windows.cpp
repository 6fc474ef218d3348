// Windows: no kernel command line or mitigation state a program can read
// without rights, no /proc/cpuinfo, no glibc loader; bcdedit holds the
// XSAVE setting.
#include "cpu/baseline_build.h"
#include "os_facts.h"

os_facts read_os_facts() {
  os_facts facts;
  facts.system = "Windows";
  return facts;
}
