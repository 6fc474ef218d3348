// Where an address is in a program: its function and its source line, from
// the symbols and debug information of the files a libdwfl session knows
// (a live process's, or a core file's).
#pragma once

#include <elfutils/libdwfl.h>

#include <cstdint>
#include <string>

// The function's name as the symbol table has it ("" where none covers the
// address) and "file.c:12" where debug information has the line ("").
void place_of(Dwfl* dwfl, uint64_t address, std::string& function, std::string& line);
