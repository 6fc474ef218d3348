// libFuzzer target for --binary's reading of a file, as --binary reads it:
// the input written to a file, mapped, read with libelf (its GNU property
// notes read here), then its code swept on several threads. Beside the
// sanitizers and the time limit of each input, what the reader hands on
// must lie within the image, and the sweep of the code in small pieces,
// mended where it was cut, must count what one sweep through it counts.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "explain/program/binary_code_scan.h"
#include "explain/program/elf_file.h"
#include "explain/program/elf_sections.h"
#include "explain/program/file_mapping.h"

namespace {

void require(bool holds) {
  if (!holds) {
    abort();
  }
}

const std::string& scratch_path() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/elf_image_fuzz_XXXXXX";
    const int descriptor = mkstemp(name);
    require(descriptor >= 0);
    close(descriptor);
    path = name;
    atexit([] { unlink(path.c_str()); });
  }
  return path;
}

bool same(const scan_totals& a, const scan_totals& b) {
  if (a.instructions != b.instructions || a.undecodable_bytes != b.undecodable_bytes ||
      a.code_bytes != b.code_bytes || a.privileged != b.privileged || a.others != b.others) {
    return false;
  }
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    if (a.counts[feature] != b.counts[feature] || a.functions[feature] != b.functions[feature]) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Both alignments of a property note's descriptor, on the same bytes.
  for (const bool is_64_bit : {true, false}) {
    const int level = isa_level_of_properties(data, size, is_64_bit);
    require(level >= 0 && level <= 4);
  }
  const std::string& path = scratch_path();
  FILE* file = fopen(path.c_str(), "wb");
  require(file != nullptr && fwrite(data, 1, size, file) == size && fclose(file) == 0);
  file_mapping image;
  std::string error;
  if (!image.map(path, error)) {
    require(size == 0 && error == "empty");
    return 0;
  }
  elf_program program;
  if (!read_elf_image(image.data(), image.size(), program, error)) {
    require(!error.empty());
    return 0;
  }
  require(program.isa_needed >= 0 && program.isa_needed <= 4);
  const uint8_t* end = image.data() + image.size();
  uint64_t code_bytes = 0;
  for (const code_section& section : program.code) {
    require(section.bytes >= image.data() &&
            section.size <= static_cast<size_t>(end - section.bytes));
    require(section.size <= UINT64_MAX - section.address);
    code_bytes += section.size;
  }
  require(code_bytes <= image.size());
  for (size_t i = 1; i < program.functions.size(); ++i) {
    require(program.functions[i - 1].address < program.functions[i].address);
  }
  const scan_totals totals = scan_code(program, 4);
  require(totals.complete && totals.code_bytes == code_bytes);
  require(totals.instructions <= code_bytes && totals.undecodable_bytes <= code_bytes);
  // Without functions each section is one run: cut in pieces of a few
  // bytes or not at all, it must count the same.
  elf_program stripped = program;
  stripped.functions.clear();
  require(same(scan_code(stripped, 4, 29), scan_code(stripped, 1, SIZE_MAX)));
  return 0;
}
