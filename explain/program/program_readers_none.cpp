// A build without Zydis and elfutils: the self-contained static binary
// (Debian ships neither as an archive), Windows, and 32-bit Linux.
#include "cpu/baseline_build.h"
#include "program_readers.h"
#include "symbol_names.h"

namespace {
const char lacking[] =
    "this build of avx_explain has no disassembler (Zydis) or ELF reader (elfutils): use the "
    "one of the avx-report package, or a build with libzydis-dev, libelf-dev, libdw-dev and "
    "libiberty-dev";
}

bool program_readers_available() { return false; }

bool analyse_binary(const std::string&, binary_report&, std::string& error) {
  error = lacking;
  return false;
}

bool run_and_watch(const std::vector<std::string>&, run_report&, std::string& error) {
  error = lacking;
  return false;
}

bool model_of(const bool (&)[avx_report::feature_count], bool, bool, emulators&, emulated_model&,
              std::string& error) {
  error = lacking;
  return false;
}

bool run_emulated(const std::vector<std::string>&, const emulators&, const std::string&,
                  const std::vector<std::string>&, run_report&, std::string& error) {
  error = lacking;
  return false;
}

// No function's name comes from a program here: none needs demangling.
std::string demangled(const std::string& name) { return name; }
