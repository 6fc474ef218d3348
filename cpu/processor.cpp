// The only code that executes CPUID and XGETBV.
#include "processor.h"

#include <cpuid.h>

void query_cpuid(uint32_t leaf, uint32_t subleaf, cpuid_words out) {
  __cpuid_count(leaf, subleaf, out[cpuid_eax], out[cpuid_ebx], out[cpuid_ecx], out[cpuid_edx]);
}

// XGETBV is spelled as raw asm: its intrinsic needs -mxsave on the whole file,
// and this file must stay baseline.
uint64_t read_xcr0() {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
}
