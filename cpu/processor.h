// The seam between this library and the processor: one CPUID query and one
// read of XCR0. processor.cpp executes the instructions; tests link a fake
// processor with the same two functions in its place.
#ifndef AVX_REPORT_CPU_PROCESSOR_H
#define AVX_REPORT_CPU_PROCESSOR_H

#include <stdint.h>

namespace avx_report {

// One CPUID answer, the registers in the order EAX, EBX, ECX, EDX.
typedef uint32_t cpuid_words[4];
enum cpuid_register { cpuid_eax = 0, cpuid_ebx = 1, cpuid_ecx = 2, cpuid_edx = 3 };

// Runs CPUID with EAX = leaf and ECX = subleaf. It does not compare the leaf
// with the highest one the processor supports: callers decide that.
void query_cpuid(uint32_t leaf, uint32_t subleaf, cpuid_words out);

// XGETBV with ECX = 0. It raises #UD unless CPUID leaf 1 has reported OSXSAVE
// (ECX bit 27), so callers read it only after seeing that bit.
uint64_t read_xcr0();

}  // namespace avx_report

#endif
