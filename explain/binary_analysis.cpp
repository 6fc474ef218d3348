// --binary: the file mapped, its ELF read, its code swept, and the sweep's
// totals turned into the report's names.
#include <string>

#include "code_scan.h"
#include "cpu/baseline_build.h"
#include "elf_file.h"
#include "program_analysis.h"

namespace {

// Enough names for any reader; the count says how many there are.
constexpr size_t names_kept = 4000;

}  // namespace

bool program_analysis_available() { return true; }

bool analyse_binary(const std::string& path, binary_report& report, std::string& error) {
  mapped_file file;
  if (!file.map(path, error)) {
    return false;
  }
  elf_program program;
  if (!read_elf_image(file.data(), file.size(), program, error)) {
    return false;
  }
  const scan_totals totals = scan_code(program, 0);
  report = binary_report();
  report.path = path;
  report.is_64_bit = program.is_64_bit;
  report.isa_needed = program.isa_needed;
  report.stripped = program.stripped;
  report.instructions = totals.instructions;
  report.undecodable_bytes = totals.undecodable_bytes;
  report.code_bytes = totals.code_bytes;
  report.privileged_instructions = totals.privileged;
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    feature_use& use = report.uses[feature];
    use.instructions = totals.counts[feature];
    use.function_count = totals.functions[feature].size();
    for (const uint32_t function : totals.functions[feature]) {
      if (use.functions.size() == names_kept) {
        break;
      }
      use.functions.push_back(function == unknown_function ? "unknown"
                                                           : program.functions[function].name);
    }
  }
  for (const auto& other : totals.others) {
    report.other_extensions.emplace_back(other.first, other.second);
  }
  return true;
}
