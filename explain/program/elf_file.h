// An x86 ELF file as --binary and --run need it, read with elfutils' libelf
// from memory: its class, its x86 ISA marker (.note.gnu.property), its
// executable sections, its function symbols, and what it asks of the
// dynamic loader. The file is mapped, not read whole, and each of its bytes
// is read once however many section headers name it: what a header names
// that another already named is not read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "elf_program.h"
#include "file_mapping.h"

// Reads an ELF image held in memory (size bytes at data, which must stay
// there while program is used). false, with error set, for anything that
// is no x86 ELF image, holds sections beyond its end or addresses beyond
// 2^64, or is a mapped file that shrank while it was read
// (file_changed_while_read).
bool read_elf_image(uint8_t* data, size_t size, elf_program& program, std::string& error);
