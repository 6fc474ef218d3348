// The sections of an ELF image libelf has opened, as --binary and --run
// read them: the headers gathered by kind first, then code and notes read
// merged where their bytes overlap, symbols and dynamic entries each from
// the first header that names them, names in place. No byte is read twice
// however many headers name it.
#pragma once

#include <gelf.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf_program.h"

// Fills program's code, functions (in table order, not yet sorted),
// marker, stripped, needed and search paths from the sections of the
// image (size bytes, encoding its EI_DATA; section_names the index of the
// section names' table). false, with error set, for a section beyond the
// image or code whose addresses pass 2^64.
bool read_sections(Elf* elf, const uint8_t* image, size_t size, unsigned int encoding,
                   size_t section_names, elf_program& program, std::string& error);

// The levels a GNU property note's descriptor names: the highest, 0 for
// none. The descriptor is a run of (type, size, data padded to 4 or 8).
int isa_level_of_properties(const uint8_t* descriptor, size_t size, bool is_64_bit);
