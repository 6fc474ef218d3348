// libFuzzer target for --binary's reading of a file: the ELF image read with
// libelf and its GNU property notes read here, then its code swept. Beside
// the sanitizers, what the reader hands on must lie within the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "explain/code_scan.h"
#include "explain/elf_file.h"

namespace {

void require(bool holds) {
  if (!holds) {
    abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both alignments of a property note's descriptor, on the same bytes.
  for (const bool is_64_bit : {true, false}) {
    const int level = isa_level_of_properties(data, size, is_64_bit);
    require(level >= 0 && level <= 4);
  }
  // The image as a mapping gives it: writable, private to the reader.
  std::vector<uint8_t> image(data, data + size);
  elf_program program;
  std::string error;
  if (!read_elf_image(image.data(), image.size(), program, error)) {
    require(!error.empty());
    return 0;
  }
  require(program.isa_needed >= 0 && program.isa_needed <= 4);
  const uint8_t* end = image.data() + image.size();
  for (const code_section& section : program.code) {
    require(section.bytes >= image.data() &&
            section.size <= static_cast<size_t>(end - section.bytes));
  }
  for (size_t i = 1; i < program.functions.size(); ++i) {
    require(program.functions[i - 1].address < program.functions[i].address);
  }
  const scan_totals totals = scan_code(program, 1);
  uint64_t code_bytes = 0;
  for (const code_section& section : program.code) {
    code_bytes += section.size;
  }
  require(totals.code_bytes == code_bytes);
  require(totals.instructions <= code_bytes && totals.undecodable_bytes <= code_bytes);
  return 0;
}
