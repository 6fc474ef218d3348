// The sweep over a file's code: every executable section decoded with Zydis
// on every core, each instruction counted under the features it needs and
// the function it stands in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_levels.h"
#include "elf_file.h"

// A function's index in elf_program::functions, or this for code no
// symbol covers.
constexpr uint32_t unknown_function = UINT32_MAX;

struct scan_totals {
  uint64_t instructions = 0;
  uint64_t undecodable_bytes = 0;
  uint64_t code_bytes = 0;
  uint64_t privileged = 0;
  uint64_t counts[avx_report::feature_count] = {};
  std::vector<uint32_t> functions[avx_report::feature_count];  // sorted, each once
  std::map<std::string, uint64_t> others;
};

// threads: how many to sweep with, 0 for one per core.
scan_totals scan_code(const elf_program& program, unsigned threads);
