// libelf reads the headers, sections and symbols; the GNU property note's
// descriptor is read here, every length checked against what is there.
#include "elf_file.h"

#include <elf.h>
#include <fcntl.h>
#include <gelf.h>
#include <libelf.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cpu/baseline_build.h"

namespace {

// Turns an ELF image in memory into an elf_program. read_elf_image checks the identification, the
// machine and the header tables before it walks the sections; it records executable ones itself
// and passes notes, symbol tables and the dynamic section to their readers, which add to the same
// program. order_functions comes last, because more than one symbol table may feed the function
// list. mapped_file can supply the bytes, and the recorded code points into them, so the mapping
// must outlive the program.
uint32_t read_u32(const uint8_t* at) {
  uint32_t value = 0;
  // Copied rather than dereferenced, as the address need not be aligned for a uint32_t.
  memcpy(&value, at, sizeof value);
  return value;
}

// Null for a machine not listed; read_elf_image then prints the e_machine number instead.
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

void read_notes(Elf_Scn* section, elf_program& program) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || data->d_buf == nullptr) {
    return;
  }
  size_t offset = 0;
  GElf_Nhdr note;
  size_t name_offset = 0;
  size_t descriptor_offset = 0;
  // gelf_getnote returns the offset of the next note, or 0 when no further one can be read, which
  // ends the loop.
  while ((offset = gelf_getnote(data, offset, &note, &name_offset, &descriptor_offset)) > 0) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data->d_buf);
    // The name size of 4 includes the terminating zero, so a longer name that merely starts with
    // GNU does not match. The descriptor must end within the section's data before it is parsed.
    if (note.n_type == NT_GNU_PROPERTY_TYPE_0 && note.n_namesz == 4 &&
        memcmp(bytes + name_offset, "GNU", 4) == 0 &&
        descriptor_offset + note.n_descsz <= data->d_size) {
      const int level =
          isa_level_of_properties(bytes + descriptor_offset, note.n_descsz, program.is_64_bit);
      // A file may hold several such notes; the highest level of them all is kept.
      program.isa_needed = std::max(program.isa_needed, level);
    }
  }
}

// Called for .symtab and .dynsym alike, so one function may be added twice; order_functions drops
// the repeat.
void read_symbols(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, elf_program& program) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || header.sh_entsize == 0) {
    return;
  }
  const size_t count = data->d_size / header.sh_entsize;
  for (size_t i = 0; i < count; ++i) {
    GElf_Sym symbol;
    if (gelf_getsym(data, static_cast<int>(i), &symbol) == nullptr) {
      break;
    }
    const int type = GELF_ST_TYPE(symbol.st_info);
    // An undefined symbol has its code in another object, so only functions and indirect functions
    // with an address here are kept.
    if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_value == 0 ||
        symbol.st_shndx == SHN_UNDEF) {
      continue;
    }
    const char* name = elf_strptr(elf, header.sh_link, symbol.st_name);
    program.functions.push_back({symbol.st_value, symbol.st_size, name != nullptr ? name : "?"});
  }
}

void read_dynamic(Elf* elf, Elf_Scn* section, const GElf_Shdr& header, elf_program& program) {
  Elf_Data* data = elf_getdata(section, nullptr);
  if (data == nullptr || header.sh_entsize == 0) {
    return;
  }
  std::string runpath;
  std::string rpath;
  const size_t count = data->d_size / header.sh_entsize;
  for (size_t i = 0; i < count; ++i) {
    GElf_Dyn entry;
    // DT_NULL ends the dynamic array, even where the section has room for more entries.
    if (gelf_getdyn(data, static_cast<int>(i), &entry) == nullptr || entry.d_tag == DT_NULL) {
      break;
    }
    if (entry.d_tag != DT_NEEDED && entry.d_tag != DT_RUNPATH && entry.d_tag != DT_RPATH) {
      continue;
    }
    // d_val is an offset into the string table that sh_link names, for the three tags let through
    // above.
    const char* text = elf_strptr(elf, header.sh_link, entry.d_un.d_val);
    if (text == nullptr) {
      continue;
    }
    if (entry.d_tag == DT_NEEDED) {
      program.needed.emplace_back(text);
    } else {
      (entry.d_tag == DT_RUNPATH ? runpath : rpath) = text;
    }
  }
  // DT_RPATH counts only when DT_RUNPATH gave no text. The choice waits until here because the
  // tags may come in either order.
  const std::string& paths = !runpath.empty() ? runpath : rpath;
  size_t start = 0;
  // Splits at the colons and drops empty parts: "/a::/b" gives "/a" and "/b". After the last part
  // start is one past the size, which ends the loop.
  while (start < paths.size()) {
    size_t end = paths.find(':', start);
    if (end == std::string::npos) {
      end = paths.size();
    }
    if (end > start) {
      program.search_paths.push_back(paths.substr(start, end - start));
    }
    start = end + 1;
  }
}

// The symbols by address, one for each address (the first name kept), so
// that an address falls in at most one.
void order_functions(elf_program& program) {
  // Stable, so symbols at one address stay in the order they were read and the first of them is
  // the one kept.
  std::stable_sort(
      program.functions.begin(), program.functions.end(),
      [](const function_symbol& a, const function_symbol& b) { return a.address < b.address; });
  // unique compares neighbours only, so it depends on the sort above.
  program.functions.erase(std::unique(program.functions.begin(), program.functions.end(),
                                      [](const function_symbol& a, const function_symbol& b) {
                                        return a.address == b.address;
                                      }),
                          program.functions.end());
}

// A file cut short loses its section headers first (they come last), its
// program headers with the rest: neither table may reach beyond the end.
bool headers_within(const GElf_Ehdr& header, size_t size, std::string& error) {
  // Divides instead of multiplying, so a huge count cannot wrap round. With size 1000, offset 900
  // and entries of 64, 100 / 64 leaves room for one entry, and a count of 2 reaches beyond.
  // Testing the offset first keeps the subtraction from wrapping; an entry size of 0 is taken as 1
  // to avoid dividing by zero.
  const auto reaches_beyond = [size](uint64_t offset, uint64_t count, uint64_t entry_size) {
    return offset > size || count > (size - offset) / (entry_size > 0 ? entry_size : 1);
  };
  if (header.e_phnum > 0 && reaches_beyond(header.e_phoff, header.e_phnum, header.e_phentsize)) {
    error = "truncated: its program headers reach beyond the end of the file (" +
            std::to_string(size) + " bytes)";
    return false;
  }
  // e_shnum 0 with a table: the count is in the first entry, which must be there.
  const uint64_t sections = header.e_shnum > 0 ? header.e_shnum : 1;
  if (header.e_shoff != 0 && reaches_beyond(header.e_shoff, sections, header.e_shentsize)) {
    error = "truncated: its section headers reach beyond the end of the file (" +
            std::to_string(size) + " bytes)";
    return false;
  }
  if (header.e_shoff == 0) {
    error = "no section headers, so no sections to decode";
    return false;
  }
  return true;
}

}  // namespace

int isa_level_of_properties(const uint8_t* descriptor, size_t size, bool is_64_bit) {
  const size_t alignment = is_64_bit ? 8 : 4;
  int level = 0;
  size_t at = 0;
  // Each property begins with 8 bytes, its type and its data size. A run that ends early stops the
  // walk, and the level found so far is returned.
  while (at + 8 <= size) {
    const uint32_t type = read_u32(descriptor + at);
    const uint32_t data_size = read_u32(descriptor + at + 4);
    at += 8;
    if (data_size > size - at) {
      break;
    }
    if (type == GNU_PROPERTY_X86_ISA_1_NEEDED && data_size >= 4) {
      const uint32_t levels = read_u32(descriptor + at);
      // From the highest bit down, so the first one set decides: with bits 0 to 2 set, bit 2 is
      // met first and gives level 3.
      for (int bit = 3; bit >= 0; --bit) {
        if ((levels >> bit) & 1) {
          level = std::max(level, bit + 1);
          break;
        }
      }
    }
    // Rounds up to the alignment: 4 bytes of data take 8 in a 64-bit file and 4 in a 32-bit one.
    // The property has been counted by now, so missing padding after the last one loses nothing.
    const size_t padded = (data_size + alignment - 1) / alignment * alignment;
    if (padded > size - at) {
      break;
    }
    at += padded;
  }
  return level;
}

bool read_elf_image(uint8_t* data, size_t size, elf_program& program, std::string& error) {
  program = elf_program();
  // The size is tested first, so that memcmp has the magic bytes to read.
  if (size < EI_NIDENT || memcmp(data, ELFMAG, SELFMAG) != 0) {
    error = "not an ELF file";
    return false;
  }
  // libelf wants the version agreed before its other calls.
  elf_version(EV_CURRENT);
  Elf* elf = elf_memory(reinterpret_cast<char*>(data), size);
  if (elf == nullptr || elf_kind(elf) != ELF_K_ELF) {
    error = "not an ELF file this reader can read";
    if (elf != nullptr) {
      elf_end(elf);
    }
    return false;
  }
  bool good = true;
  GElf_Ehdr file_header;
  size_t section_names = 0;
  // Each test relies on those before it: the machine and the tables come from the header filled in
  // here. The first failure sets error and skips the rest.
  if (gelf_getehdr(elf, &file_header) == nullptr) {
    error = "truncated: no whole ELF header";
    good = false;
  } else if (file_header.e_machine != EM_X86_64 && file_header.e_machine != EM_386) {
    const char* machine = machine_name(file_header.e_machine);
    error = machine != nullptr ? std::string("an ELF file for ") + machine + ", not for x86"
                               : "an ELF file for another machine than x86 (e_machine " +
                                     std::to_string(file_header.e_machine) + ")";
    good = false;
  } else if (!headers_within(file_header, size, error)) {
    good = false;
  } else if (elf_getshdrstrndx(elf, &section_names) != 0) {
    error = std::string("truncated or damaged: ") + elf_errmsg(-1);
    good = false;
  }
  // Set before the walk, since read_notes needs the class to know how properties are padded.
  program.is_64_bit = gelf_getclass(elf) == ELFCLASS64;
  for (Elf_Scn* section = nullptr; good && (section = elf_nextscn(elf, section)) != nullptr;) {
    GElf_Shdr header;
    if (gelf_getshdr(section, &header) == nullptr) {
      error = "damaged: a section header cannot be read";
      good = false;
      break;
    }
    // A SHT_NOBITS section such as .bss takes no bytes in the file, so its size may exceed what is
    // there. For the others this check must come before data + sh_offset is used.
    if (header.sh_type != SHT_NOBITS &&
        (header.sh_offset > size || header.sh_size > size - header.sh_offset)) {
      error = "truncated: a section reaches beyond the end of the file";
      good = false;
      break;
    }
    const char* name = elf_strptr(elf, section_names, header.sh_name);
    if (header.sh_type == SHT_PROGBITS && (header.sh_flags & SHF_EXECINSTR) != 0 &&
        header.sh_size > 0) {
      program.code.push_back(
          {name != nullptr ? name : "?", header.sh_addr, data + header.sh_offset, header.sh_size});
    } else if (header.sh_type == SHT_NOTE) {
      read_notes(section, program);
    } else if (header.sh_type == SHT_SYMTAB || header.sh_type == SHT_DYNSYM) {
      // Starts true and turns false at the first .symtab; a .dynsym alone leaves it true.
      program.stripped = program.stripped && header.sh_type != SHT_SYMTAB;
      read_symbols(elf, section, header, program);
    } else if (header.sh_type == SHT_DYNAMIC) {
      read_dynamic(elf, section, header, program);
    }
  }
  // Names have been copied and code points into data, so program needs nothing of elf from here
  // on.
  elf_end(elf);
  // A failure during the walk leaves program partly filled and unsorted; it may be used only after
  // true.
  if (!good) {
    return false;
  }
  order_functions(program);
  return true;
}

mapped_file::~mapped_file() {
  if (data_ != nullptr) {
    munmap(data_, size_);
  }
}

bool mapped_file::map(const std::string& path, std::string& error) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    error = strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(descriptor, &status) != 0) {
    error = strerror(errno);
    close(descriptor);
    return false;
  }
  if (!S_ISREG(status.st_mode)) {
    error = S_ISDIR(status.st_mode) ? "a directory, not a file" : "not a regular file";
    close(descriptor);
    return false;
  }
  // mmap refuses a length of 0, so an empty file gets its own message.
  if (status.st_size == 0) {
    error = "empty";
    close(descriptor);
    return false;
  }
  // Private and writable: libelf may adjust what it reads in place; the file
  // is never written.
  void* mapping = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE, descriptor, 0);
  // Saved before close, which may change errno.
  const int mapping_error = errno;
  // The mapping stays valid without the descriptor.
  close(descriptor);
  if (mapping == MAP_FAILED) {
    error = strerror(mapping_error);
    return false;
  }
  // Set only after success, so the destructor unmaps nothing that was not mapped.
  data_ = static_cast<uint8_t*>(mapping);
  size_ = static_cast<size_t>(status.st_size);
  return true;
}
