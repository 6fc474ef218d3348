// An x86 ELF file as --binary and --run need it, read with elfutils' libelf
// from memory: its class, its x86 ISA marker (.note.gnu.property), its
// executable sections, its function symbols, and what it asks of the
// dynamic loader. The file is mapped, not read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct code_section {
  std::string name;
  uint64_t address;
  const uint8_t* bytes;  // within the mapping
  size_t size;
};

struct function_symbol {
  uint64_t address;
  uint64_t size;  // 0 where the symbol gives none: up to the next one
  std::string name;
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
};

// The levels a GNU property note's descriptor names: the highest, 0 for
// none. The descriptor is a run of (type, size, data padded to 4 or 8).
int isa_level_of_properties(const uint8_t* descriptor, size_t size, bool is_64_bit);

// Reads an ELF image held in memory (size bytes at data, which must stay
// there while program is used). false, with error set, for anything that
// is no x86 ELF image or holds sections beyond its end.
bool read_elf_image(uint8_t* data, size_t size, elf_program& program, std::string& error);

// A file mapped for reading, unmapped when it goes.
class mapped_file {
 public:
  mapped_file() = default;
  mapped_file(const mapped_file&) = delete;
  mapped_file& operator=(const mapped_file&) = delete;
  ~mapped_file();
  // false, with error set ("No such file or directory", "a directory"),
  // when it cannot be.
  bool map(const std::string& path, std::string& error);
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};
