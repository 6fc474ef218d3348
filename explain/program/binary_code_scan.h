// The sweep over a file's code: every executable section decoded with Zydis
// on every core, each instruction counted under the features it needs and
// the function it stands in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"
#include "elf_file.h"

// A function's index in elf_program::functions, or this for code no
// symbol covers.
constexpr uint32_t unknown_function = UINT32_MAX;

struct scan_totals {
  // false when the file shrank under the sweep (file_changed_while_read):
  // the rest is then no answer.
  bool complete = true;
  uint64_t instructions = 0;
  uint64_t undecodable_bytes = 0;
  uint64_t code_bytes = 0;
  uint64_t privileged = 0;
  uint64_t counts[avx_report::feature_count] = {};
  std::vector<uint32_t> functions[avx_report::feature_count];  // sorted, each once
  std::map<std::string, uint64_t> others;
};

// threads: how many to sweep with, 0 for one per core; the answer is the
// same whatever the number.
scan_totals scan_code(const elf_program& program, unsigned threads);
// The same in pieces of about piece_size bytes (256 KiB above), which
// tests make small to cut small code often. Where functions start, pieces
// begin at them, so the counts may differ from another size's there; where
// none starts, they may not.
scan_totals scan_code(const elf_program& program, unsigned threads, uint64_t piece_size);
