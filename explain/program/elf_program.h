// What the ELF readers make of a file: its code to decode, its function
// symbols, its x86 ISA marker and what it asks of the dynamic loader, all
// pointing into the image it was read from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  // The functions .dynsym imports (undefined there), within the image.
  std::vector<const char*> imported_functions;
  bool stripped = true;                   // no .symtab
  std::vector<std::string> needed;        // DT_NEEDED
  std::vector<std::string> search_paths;  // DT_RUNPATH, or else DT_RPATH
  // The image it was read from, which code and names point into.
  const uint8_t* image = nullptr;
  size_t image_size = 0;
};
