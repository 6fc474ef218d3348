/*
 * Turns an address into a function name and a short "file:line" with libdwfl. place_of finds the
 * module holding the address, then its symbol, then its source line, walking the compile units if
 * the direct lookup finds none. A part that is not found leaves the caller's string as it was.
 */
#include "symbol_places.h"

#include <cstring>

#include "cpu/baseline_build.h"

namespace {

// Without .debug_aranges (Clang writes none by default), elfutils 0.188
// finds no line through its table of address ranges: the compile units'
// own ranges are read instead.
const char* line_of_compile_unit(Dwfl_Module* module, uint64_t address, int& number) {
  Dwarf_Addr bias = 0;
  for (Dwarf_Die* unit = dwfl_module_nextcu(module, nullptr, &bias); unit != nullptr;
       unit = dwfl_module_nextcu(module, unit, &bias)) {
    // Debug information uses addresses as linked, so the load bias comes off first: 0x5139 with a
    // bias of 0x4000 is looked up as 0x1139.
    if (dwarf_haspc(unit, address - bias) <= 0) {
      continue;
    }
    Dwarf_Line* line = dwarf_getsrc_die(unit, address - bias);
    if (line != nullptr && dwarf_lineno(line, &number) == 0) {
      return dwarf_linesrc(line, nullptr, nullptr);
    }
  }
  return nullptr;
}

}  // namespace

void place_of(Dwfl* dwfl, uint64_t address, std::string& function, std::string& line) {
  Dwfl_Module* module = dwfl_addrmodule(dwfl, address);
  if (module == nullptr) {
    return;
  }
  const char* name = dwfl_module_addrname(module, address);
  if (name != nullptr) {
    function = name;
  }
  int number = 0;
  const char* source = nullptr;
  Dwfl_Line* found = dwfl_module_getsrc(module, address);
  if (found != nullptr) {
    source = dwfl_lineinfo(found, nullptr, &number, nullptr, nullptr, nullptr);
  } else {
    source = line_of_compile_unit(module, address, number);
  }
  if (source != nullptr && number > 0) {
    const char* base = strrchr(source, '/');
    line = std::string(base != nullptr ? base + 1 : source) + ":" + std::to_string(number);
  }
}
