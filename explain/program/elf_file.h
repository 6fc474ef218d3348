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
#include <vector>

#include "mapped_file.h"

// Code to decode: one executable section, or several whose bytes in the
// file overlap, merged, at the addresses of the one that starts first.
struct code_section {
  const char* name;      // within the image, or "?"
  uint64_t address;      // address + size does not pass 2^64
  const uint8_t* bytes;  // within the image
  size_t size;
};

struct function_symbol {
  uint64_t address;
  uint64_t size;  // 0 where the symbol gives none: up to the next one
  // Within the image (its string table), or "?": never copied, since any
  // number of symbols may name one long string.
  const char* name;
};

struct elf_program {
  bool is_64_bit = true;
  // The highest level GNU_PROPERTY_X86_ISA_1_NEEDED names (1 for
  // x86-64-baseline), 0 without a marker.
  int isa_needed = 0;
  std::vector<code_section> code;
  std::vector<function_symbol> functions;  // sorted by address, no two at one
  bool stripped = true;                    // no .symtab
  std::vector<std::string> needed;         // DT_NEEDED
  std::vector<std::string> search_paths;   // DT_RUNPATH, or else DT_RPATH
  // The image it was read from, which code and names point into.
  const uint8_t* image = nullptr;
  size_t image_size = 0;
};

// The levels a GNU property note's descriptor names: the highest, 0 for
// none. The descriptor is a run of (type, size, data padded to 4 or 8).
int isa_level_of_properties(const uint8_t* descriptor, size_t size, bool is_64_bit);

// Reads an ELF image held in memory (size bytes at data, which must stay
// there while program is used). false, with error set, for anything that
// is no x86 ELF image, holds sections beyond its end or addresses beyond
// 2^64, or is a mapped file that shrank while it was read
// (file_changed_while_read).
bool read_elf_image(uint8_t* data, size_t size, elf_program& program, std::string& error);
