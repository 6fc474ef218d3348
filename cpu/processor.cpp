// The only code that executes CPUID and XGETBV.
#include "processor.h"

#include <cpuid.h>

#include "baseline_build.h"

namespace avx_report {

// Both stay out of line: they are the one place that executes these
// instructions, which the check of the object code relies on, and the
// place tests put a fake processor. Link-time optimisation would inline them.
__attribute__((noinline)) void query_cpuid(uint32_t leaf, uint32_t subleaf, cpuid_words out) {
  uint32_t eax = 0;
  uint32_t ebx = 0;
  uint32_t ecx = 0;
  uint32_t edx = 0;
  __cpuid_count(leaf, subleaf, eax, ebx, ecx, edx);
  out[cpuid_eax] = eax;
  out[cpuid_ebx] = ebx;
  out[cpuid_ecx] = ecx;
  out[cpuid_edx] = edx;
}

// XGETBV is spelled as raw asm: its intrinsic needs -mxsave on the whole file,
// and this file must stay baseline.
__attribute__((noinline)) uint64_t read_xcr0() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}

}  // namespace avx_report
