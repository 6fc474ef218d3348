// The x86 features of x86_feature_table.h, each as the processor claims it
// (CPUID) and as the operating system enables its register state (XCR0),
// and the x86-64 levels (x86-64-v1 to v4) they make up: what a dynamic
// loader that picks a library built for a level, or a program built with
// -march=x86-64-vN, needs.
#ifndef AVX_REPORT_CPU_X86_FEATURES_H
#define AVX_REPORT_CPU_X86_FEATURES_H

#include <stdint.h>

#include "processor.h"
#include "x86_feature_table.h"

namespace avx_report {

// In the table's order; the values are those of the C interface's
// AVX_REPORT_FEATURE_* and stay as they are.
enum x86_feature {
#define AVX_REPORT_FEATURE_ENUM(id, ...) feature_##id,
  AVX_REPORT_X86_FEATURES(AVX_REPORT_FEATURE_ENUM)
#undef AVX_REPORT_FEATURE_ENUM
      feature_count
};

// The register state a feature's instructions need the OS to enable.
enum x86_state {
  state_none,
  state_ymm,      // the SSE and YMM states (XCR0 bits 1 and 2)
  state_zmm,      // those and the opmask and ZMM states (XCR0 bits 5 to 7)
  state_osxsave,  // XSAVE itself, which the OS enables with CR4.OSXSAVE
  state_tile,     // AMX's tile configuration and data (XCR0 bits 17 and 18)
  state_apx,      // APX's extended general registers (XCR0 bit 19)
  state_pkru      // the protection keys' PKRU register (XCR0 bit 9)
};

// Where CPUID claims a feature.
struct cpuid_bit {
  uint32_t leaf;
  uint32_t subleaf;
  cpuid_register reg;
  int bit;
};

// "AVX2", "SSE4.2", "LAHF-SAHF" and the like; nullptr for anything that is
// not a feature.
const char* feature_name(int feature);
// Its /proc/cpuinfo flag ("avx2", "sse4_2", "lahf_lm"), GCC's -m option
// without the -m ("avx2", "sse4.2", "sahf"), and the glibc.cpu.hwcaps name
// that masks it for glibc's loader ("AVX2", "SSE4_2"); nullptr where there
// is none.
const char* feature_linux_name(int feature);
const char* feature_gcc_name(int feature);
const char* feature_glibc_name(int feature);
// The feature of this project's name, any case ("avx2", "sse4.2"), or -1.
int feature_by_name(const char* name);
// The level (1 to 4) whose list holds the feature; 0 for a feature of no
// level and for anything that is not a feature.
int feature_level(int feature);
// Whether level, which includes every level below it, needs the feature.
bool feature_in_level(int feature, int level);
x86_state feature_state(int feature);
// false for anything that is not a feature.
bool feature_cpuid_bit(int feature, cpuid_bit& where);
// The feature CPUID claims at that bit, or -1.
int feature_at_cpuid_bit(uint32_t leaf, uint32_t subleaf, cpuid_register reg, int bit);

// 1 when CPUID reports the feature, honouring the highest basic and
// extended leaf (a leaf above them counts as zeros).
int feature_claimed(int feature);
// 1 when the OS has enabled the register state the feature needs, 0 when
// not, -1 for a feature that needs no state of its own. (Linux gives AMX's
// tile data to a process only once it asks, arch_prctl(ARCH_REQ_XCOMP_PERM):
// XCR0 says the OS supports it, not that this process may use it.)
int feature_enabled(int feature);
// Claimed, and enabled where it has a state: usable by a program that
// checks CPUID and XCR0. The LIBYUV_DISABLE_* variables play no part.
int feature_usable(int feature);

// The highest level (1 to 4) whose features, and those of every level
// below, are all usable; 0 when not even x86-64-v1's are. Asks the
// processor on every call, prints nothing.
int x86_64_level();
// "x86-64-v1" to "x86-64-v4"; nullptr for anything else.
const char* level_name(int level);

}  // namespace avx_report

#endif
