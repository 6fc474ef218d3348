// --binary: the file mapped, its ELF read, its code swept, and the sweep's
// totals turned into the report's names.
#include <algorithm>
#include <cstring>
#include <string>

#include "binary_code_scan.h"
#include "cpu/baseline_build.h"
#include "elf_file.h"
#include "file_mapping_guard.h"
#include "program_readers.h"

namespace {

// Enough names for any reader; the count says how many there are. Names
// are copied out of the file, and any number of functions may share one
// long name: what is kept of them is bounded too, far above what the
// largest programs need (some 0.8 MB for one extension, 4 MB in all).
constexpr size_t names_kept = 4000;
constexpr size_t name_bytes_kept = size_t{4} << 20;       // for one extension
constexpr size_t all_name_bytes_kept = size_t{32} << 20;  // for all of them

void name_functions(const elf_program& program, const scan_totals& totals, binary_report& report) {
  size_t all_left = all_name_bytes_kept;
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    feature_use& use = report.uses[feature];
    size_t left = std::min(name_bytes_kept, all_left);
    for (const uint32_t function : totals.functions[feature]) {
      if (use.functions.size() == names_kept) {
        break;
      }
      const char* name =
          function == unknown_function ? "unknown" : program.functions[function].name;
      const size_t length = strnlen(name, left);
      if (length == left) {
        break;
      }
      use.functions.emplace_back(name, length);
      left -= length;
      all_left -= length;
    }
  }
}

}  // namespace

bool program_readers_available() { return true; }

bool analyse_binary(const std::string& path, binary_report& report, std::string& error) {
  file_mapping file;
  if (!file.map(path, error)) {
    return false;
  }
  elf_program program;
  if (!read_elf_image(file.data(), file.size(), program, error)) {
    return false;
  }
  const scan_totals totals = scan_code(program, 0);
  report = binary_report();
  if (!totals.complete ||
      !run_guarded(file.data(), file.size(), [&] { name_functions(program, totals, report); })) {
    report = binary_report();
    error = file_changed_while_read;
    return false;
  }
  report.path = path;
  report.is_64_bit = program.is_64_bit;
  report.isa_needed = program.isa_needed;
  report.stripped = program.stripped;
  report.instructions = totals.instructions;
  report.undecodable_bytes = totals.undecodable_bytes;
  report.code_bytes = totals.code_bytes;
  report.privileged_instructions = totals.privileged;
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    report.uses[feature].instructions = totals.counts[feature];
    report.uses[feature].function_count = totals.functions[feature].size();
  }
  for (const auto& other : totals.others) {
    report.other_extensions.emplace_back(other.first, other.second);
  }
  return true;
}
