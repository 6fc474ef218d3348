// Detection of the flag word, its environment overrides and the cpuinfo scan.
#include "cpu_flags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "baseline_build.h"
#include "cpuid_bits.h"
#include "detection_cells.h"
#include "diagnostic_output.h"
#include "flag_overrides.h"
#include "haswell_and_custom_checks.h"
#include "processor.h"

namespace avx_report {

std::atomic<int> cpu_flags{CPU_FLAGS_UNSET};

namespace {

int flag_if(uint32_t word, uint32_t bits, int flag) { return (word & bits) == bits ? flag : 0; }

// Detection itself, into a local: each caller decides how the word is
// stored, and prints the highest leaf once it is, so that a diagnostics sink
// that asks the flag set finds the word there instead of detecting again.
int detect_flag_word(uint32_t& highest_leaf) {
  cpuid_words cpu_info0 = {0, 0, 0, 0};
  cpuid_words cpu_info1 = {0, 0, 0, 0};
  cpuid_words cpu_info7 = {0, 0, 0, 0};

  query_cpuid(0, 0, cpu_info0);
  query_cpuid(1, 0, cpu_info1);
  highest_leaf = cpu_info0[cpuid_eax];
  if (cpu_info0[cpuid_eax] >= 7) {
    query_cpuid(7, 0, cpu_info7);
  }

  const uint32_t ecx1 = cpu_info1[cpuid_ecx];
  const uint32_t ebx7 = cpu_info7[cpuid_ebx];
  int flags = CPU_HAS_X86 | flag_if(cpu_info1[cpuid_edx], sse2_bit, CPU_HAS_SSE2) |
              flag_if(ecx1, ssse3_bit, CPU_HAS_SSSE3) | flag_if(ecx1, sse41_bit, CPU_HAS_SSE41) |
              flag_if(ecx1, sse42_bit, CPU_HAS_SSE42) | flag_if(ebx7, erms_bit, CPU_HAS_ERMS);

  // AVX needs the OS to save the YMM state as well; XCR0 is read only once
  // OSXSAVE says XGETBV exists. FMA instructions are VEX-encoded and fault
  // exactly where AVX ones do, so FMA3 needs the same condition.
  if ((ecx1 & avx_osxsave_mask) == avx_osxsave_mask && check_xcr0_ymm() == 1) {
    flags |=
        CPU_HAS_AVX | flag_if(ebx7, avx2_bit, CPU_HAS_AVX2) | flag_if(ecx1, fma3_bit, CPU_HAS_FMA3);
  }

  for (const flag_override& entry : flag_overrides) {
    if (env_flag_set(entry.variable)) {
      flags &= ~entry.flag;
    }
  }
  return flags;
}

void print_highest_leaf(uint32_t highest_leaf) {
  print_diagnostic("Maximum leaf: %d\n", static_cast<int>(highest_leaf));
}

}  // namespace

bool env_flag_set(const char* name) {
  const char* value = getenv(name);
  return value != nullptr && value[0] != '0';
}

int detect_cpu_flags() {
  uint32_t highest_leaf = 0;
  const int flags = detect_flag_word(highest_leaf);
  cpu_flags.store(flags);
  print_highest_leaf(highest_leaf);
  return flags;
}

// No lock: threads racing the first query each detect, and only the
// sentinel is ever replaced, so the first word stored (a restriction's
// among them) is the one every thread answers with, and the thread that
// stored it prints its line.
int has_cpu_flag(int mask) {
  int flags = cpu_flags.load();
  if (flags == CPU_FLAGS_UNSET) {
    uint32_t highest_leaf = 0;
    const int detected = detect_flag_word(highest_leaf);
    if (cpu_flags.compare_exchange_strong(flags, detected)) {
      print_highest_leaf(highest_leaf);
      // A restriction stored while the line was printed holds for this
      // answer too.
      flags = cpu_flags.load();
    }
  }
  return flags & mask;
}

void restrict_cpu_flags(int keep_mask) {
  uint32_t highest_leaf = 0;
  cpu_flags.store(detect_flag_word(highest_leaf) & keep_mask);
  print_highest_leaf(highest_leaf);
}

int scan_cpuinfo_for_neon(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    return 0;
  }
  char cpuinfo_line[512];
  // A line longer than the limit arrives in pieces; only a piece that starts
  // a Features line is judged.
  while (fgets(cpuinfo_line, 511, file) != nullptr) {
    if (strncmp(cpuinfo_line, "Features", 8) != 0) {
      continue;
    }
    const char* neon = strstr(cpuinfo_line, " neon");
    if (neon != nullptr && (neon[5] == ' ' || neon[5] == '\n')) {
      fclose(file);
      return CPU_HAS_NEON;
    }
  }
  fclose(file);
  return 0;
}

}  // namespace avx_report
