// libelf reads the ELF header; its tables of headers are checked here
// against the image's size, and the GNU property note's descriptor is read
// here, every length checked against what is there; the sections are
// elf_sections.cpp's. Everything runs guarded, for a mapped file may
// shrink.
#include "elf_file.h"

#include <elf.h>
#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <cstring>

#include "cpu/baseline_build.h"
#include "elf_sections.h"
#include "file_mapping_guard.h"

namespace {

const char* machine_name(int machine) {
  switch (machine) {
    case EM_AARCH64:
      return "AArch64";
    case EM_ARM:
      return "ARM";
    case EM_RISCV:
      return "RISC-V";
    case EM_PPC64:
      return "PowerPC 64";
    case EM_PPC:
      return "PowerPC";
    case EM_S390:
      return "s390";
    case EM_MIPS:
      return "MIPS";
    case EM_SPARCV9:
      return "SPARC";
    case EM_LOONGARCH:
      return "LoongArch";
    default:
      return nullptr;
  }
}

// The symbols by address, one for each address (the first name kept), so
// that an address falls in at most one.
void order_functions(elf_program& program) {
  std::stable_sort(
      program.functions.begin(), program.functions.end(),
      [](const function_symbol& a, const function_symbol& b) { return a.address < b.address; });
  program.functions.erase(std::unique(program.functions.begin(), program.functions.end(),
                                      [](const function_symbol& a, const function_symbol& b) {
                                        return a.address == b.address;
                                      }),
                          program.functions.end());
}

// A file cut short loses its section headers first (they come last), its
// program headers with the rest: neither table may reach beyond the end.
// Where e_shnum is 0 the count is section 0's sh_size, and the table it
// gives must fit as well.
bool headers_within(Elf* elf, const GElf_Ehdr& header, size_t size, std::string& error) {
  const auto reaches_beyond = [size](uint64_t offset, uint64_t count, uint64_t entry_size) {
    return offset > size || count > (size - offset) / (entry_size > 0 ? entry_size : 1);
  };
  if (header.e_phnum > 0 && reaches_beyond(header.e_phoff, header.e_phnum, header.e_phentsize)) {
    error = "truncated: its program headers reach beyond the end of the file (" +
            std::to_string(size) + " bytes)";
    return false;
  }
  if (header.e_shoff == 0) {
    error = "no section headers, so no sections to decode";
    return false;
  }
  // libelf reads entries of its own size, whatever e_shentsize says.
  const uint64_t entry_size = gelf_fsize(elf, ELF_T_SHDR, 1, EV_CURRENT);
  const uint64_t first = header.e_shnum > 0 ? header.e_shnum : 1;
  if (reaches_beyond(header.e_shoff, first, entry_size)) {
    error = "truncated: its section headers reach beyond the end of the file (" +
            std::to_string(size) + " bytes)";
    return false;
  }
  if (header.e_shnum == 0) {
    Elf_Data* zero =
        elf_getdata_rawchunk(elf, static_cast<int64_t>(header.e_shoff), entry_size, ELF_T_SHDR);
    if (zero == nullptr) {
      error = std::string("damaged: section 0 cannot be read: ") + elf_errmsg(-1);
      return false;
    }
    const uint64_t count = gelf_getclass(elf) == ELFCLASS64
                               ? static_cast<const Elf64_Shdr*>(zero->d_buf)->sh_size
                               : static_cast<const Elf32_Shdr*>(zero->d_buf)->sh_size;
    if (reaches_beyond(header.e_shoff, count, entry_size)) {
      error = "damaged: section 0 gives " + std::to_string(count) +
              " section headers (e_shnum being 0), more than the file holds (" +
              std::to_string(size) + " bytes)";
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

bool read_image(uint8_t* data, size_t size, elf_program& program, std::string& error, Elf*& elf) {
  if (size < EI_NIDENT || memcmp(data, ELFMAG, SELFMAG) != 0) {
    error = "not an ELF file";
    return false;
  }
  elf_version(EV_CURRENT);
  elf = elf_memory(reinterpret_cast<char*>(data), size);
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
    error = "not an ELF file this reader can read";
    return false;
  }
  GElf_Ehdr file_header;
  size_t section_names = 0;
  if (gelf_getehdr(elf, &file_header) == nullptr) {
    error = "truncated: no whole ELF header";
    return false;
  }
  if (file_header.e_machine != EM_X86_64 && file_header.e_machine != EM_386) {
    const char* machine = machine_name(file_header.e_machine);
    error = machine != nullptr ? std::string("an ELF file for ") + machine + ", not for x86"
                               : "an ELF file for another machine than x86 (e_machine " +
                                     std::to_string(file_header.e_machine) + ")";
    return false;
  }
  if (!headers_within(elf, file_header, size, error)) {
    return false;
  }
  if (elf_getshdrstrndx(elf, &section_names) != 0) {
    error = std::string("truncated or damaged: ") + elf_errmsg(-1);
    return false;
  }
  program.is_64_bit = gelf_getclass(elf) == ELFCLASS64;
  if (!read_sections(elf, data, size, file_header.e_ident[EI_DATA], section_names, program,
                     error)) {
    return false;
  }
  order_functions(program);
  return true;
}

}  // namespace

bool read_elf_image(uint8_t* data, size_t size, elf_program& program, std::string& error) {
  program = elf_program();
  program.image = data;
  program.image_size = size;
  Elf* elf = nullptr;
  bool good = false;
  const bool whole =
      run_guarded(data, size, [&] { good = read_image(data, size, program, error, elf); });
  if (elf != nullptr) {
    // libelf reads nothing of the image as it lets go, but a fault left it
    // where it was: guarded all the same.
    run_guarded(data, size, [&] { elf_end(elf); });
  }
  if (!whole) {
    program = elf_program();
    error = file_changed_while_read;
    return false;
  }
  return good;
}
