// A fake processor for tests: it answers CPUID and XCR0 from a table and
// records every question, in place of the real cpu/processor.cpp. Its
// questions may come from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "avx_report/cpu/processor.h"

struct cpuid_answer {
  uint32_t leaf;
  uint32_t subleaf;
  uint32_t eax, ebx, ecx, edx;
};

// A leaf up to the highest one (leaf 0 EAX, 0x80000000 EAX for the extended
// range) that is not listed answers zeros. Above the highest one the fake
// answers as the vendor named in leaf 0 does: GenuineIntel with the registers
// of the highest basic leaf (for the same subleaf), anyone else with zeros.
// Listed hypervisor leaves (0x40000000 up) answer as listed, as a hypervisor
// does.
struct fake_cpu {
  std::vector<cpuid_answer> leaves;
  uint64_t xcr0;
};

struct processor_question {
  bool is_xcr0;  // otherwise a CPUID query
  uint32_t leaf;
  uint32_t subleaf;
};

// Called with each question on the asking thread, before the fake answers
// and outside its lock, so that a test can stall a thread at a chosen point.
// Set it while no other thread asks; an empty function removes it.
void set_question_hook(std::function<void(const processor_question&)> hook);

// Puts the fake in place and forgets earlier questions.
void load_fake_cpu(const fake_cpu& cpu);

// Every question since the last load, in order.
const std::vector<processor_question>& processor_questions();

int cpuid_queries_of(uint32_t leaf);
int xcr0_reads();

// True when XCR0 was read although no leaf-1 answer had shown OSXSAVE: a real
// processor raises #UD there.
bool xcr0_read_without_osxsave();

// Puts the process-wide verdict and flag word back to their start values.
void reset_detection_cells();

// Copy of a model with one register of one leaf changed.
fake_cpu with_register(fake_cpu cpu, uint32_t leaf, avx_report::cpuid_register reg, uint32_t value);
fake_cpu with_xcr0(fake_cpu cpu, uint64_t xcr0);
uint32_t register_of(const fake_cpu& cpu, uint32_t leaf, avx_report::cpuid_register reg);
