// libelf reads the section headers and converts symbols and dynamic
// entries, a batch at a time into a buffer of this file's; the string
// tables are read here in place, every length checked against what is
// there.
#include "elf_sections.h"

#include <elf.h>
#include <libelf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "cpu/baseline_build.h"
#include "file_ranges.h"

namespace {

uint32_t read_u32(const uint8_t* at) {
  uint32_t value = 0;
  memcpy(&value, at, sizeof value);
  return value;
}

std::string hexadecimal(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// A string table read in place. Names are taken only from a table whose
// last byte is a NUL, as ELF has it: every offset within it then starts a
// name that ends inside it, found with no scan however long the name is.
struct string_table {
  const char* bytes = nullptr;
  uint64_t size = 0;
  const char* at(uint64_t offset) const { return offset < size ? bytes + offset : nullptr; }
};

// A section header of a kind that is read, with where it stands in the table.
struct section_at {
  size_t index;
  Elf_Scn* section;
  GElf_Shdr header;
};

// Groups of headers whose bytes in the file overlap, each as the first of
// it (by offset, then by place in the table) and the bytes they cover from
// there: read once each.
template <typename Take>
void for_each_merged(std::vector<section_at>& sections, Take take) {
  std::sort(sections.begin(), sections.end(), [](const section_at& a, const section_at& b) {
    return a.header.sh_offset != b.header.sh_offset ? a.header.sh_offset < b.header.sh_offset
                                                    : a.index < b.index;
  });
  for (size_t first = 0; first < sections.size();) {
    uint64_t end = sections[first].header.sh_offset + sections[first].header.sh_size;
    size_t next = first + 1;
    while (next < sections.size() && sections[next].header.sh_offset < end) {
      end = std::max(end, sections[next].header.sh_offset + sections[next].header.sh_size);
      ++next;
    }
    take(sections[first], end - sections[first].header.sh_offset);
    first = next;
  }
}

// Records of a table (symbols, dynamic entries) at `at` in the image,
// converted by libelf a batch at a time into a buffer of their memory
// form, each handed to take until it returns false. A buffer of its own,
// not libelf's cached chunks, whose cost grows with their number.
template <typename Record, typename Take>
void each_record(Elf* elf, const uint8_t* at, uint64_t count, Elf_Type type, unsigned int encoding,
                 Take& take) {
  Record batch[256];
  const uint64_t record_size = gelf_fsize(elf, type, 1, EV_CURRENT);
  for (uint64_t done = 0; done < count;) {
    const uint64_t now = std::min<uint64_t>(count - done, 256);
    Elf_Data source{};
    source.d_buf = const_cast<uint8_t*>(at + done * record_size);
    source.d_type = type;
    source.d_size = now * record_size;
    source.d_version = EV_CURRENT;
    Elf_Data target{};
    target.d_buf = batch;
    target.d_size = sizeof batch;
    target.d_version = EV_CURRENT;
    if (gelf_xlatetom(elf, &target, &source, encoding) == nullptr) {
      return;
    }
    for (uint64_t i = 0; i < now; ++i) {
      if (!take(batch[i])) {
        return;
      }
    }
    done += now;
  }
}

// The records of a table that start in [from, to), as each_record hands
// them on, in either class.
template <typename Record32, typename Record64, typename Take>
void records_in(Elf* elf, const uint8_t* image, bool is_64_bit, unsigned int encoding,
                Elf_Type type, uint64_t table_start, uint64_t from, uint64_t to, Take& take) {
  const uint64_t record_size = gelf_fsize(elf, type, 1, EV_CURRENT);
  const uint64_t first = (from - table_start + record_size - 1) / record_size;
  const uint64_t last = (to - table_start + record_size - 1) / record_size;
  if (last <= first) {
    return;
  }
  const uint8_t* at = image + table_start + first * record_size;
  if (is_64_bit) {
    each_record<Record64>(elf, at, last - first, type, encoding, take);
  } else {
    each_record<Record32>(elf, at, last - first, type, encoding, take);
  }
}

// The length of the string at text, when it ends within limit bytes.
bool bounded_length(const char* text, size_t limit, size_t& length) {
  length = strnlen(text, limit);
  return length < limit;
}

class image_reader {
 public:
  image_reader(Elf* elf, const uint8_t* image, size_t size, unsigned int encoding,
               elf_program& program)
      : elf_(elf),
        image_(image),
        size_(size),
        encoding_(encoding),
        program_(program),
        names_left_(size) {}

  // Each header of a kind that is read, gathered; false, with error set,
  // for one whose bytes or addresses lie beyond what there is.
  bool gather(std::string& error);
  void read(size_t section_names);

 private:
  const string_table& table(size_t index);
  template <typename Record32, typename Record64, typename Start>
  void each_new_record(const std::vector<section_at>& tables, Elf_Type type, Start start);
  void read_code(const string_table& section_names);
  void read_notes();
  void read_symbols();
  void read_dynamic();

  Elf* elf_;
  const uint8_t* image_;
  size_t size_;
  unsigned int encoding_;  // EI_DATA
  elf_program& program_;
  std::vector<section_at> code_, notes_, symbols_, dynamic_;
  std::map<size_t, string_table> tables_;
  // What the names of libraries and run paths copied out of the image may
  // take in all: no more than the image holds, however many entries name
  // one long string.
  size_t names_left_;
};

const string_table& image_reader::table(size_t index) {
  const auto known = tables_.find(index);
  if (known != tables_.end()) {
    return known->second;
  }
  string_table& found = tables_[index];
  GElf_Shdr header;
  Elf_Scn* section = elf_getscn(elf_, index);
  if (section != nullptr && gelf_getshdr(section, &header) != nullptr &&
      header.sh_type == SHT_STRTAB && header.sh_size > 0 && header.sh_offset <= size_ &&
      header.sh_size <= size_ - header.sh_offset &&
      image_[header.sh_offset + header.sh_size - 1] == '\0') {
    found.bytes = reinterpret_cast<const char*>(image_ + header.sh_offset);
    found.size = header.sh_size;
  }
  return found;
}

bool image_reader::gather(std::string& error) {
  for (Elf_Scn* section = nullptr; (section = elf_nextscn(elf_, section)) != nullptr;) {
    section_at at{elf_ndxscn(section), section, {}};
    GElf_Shdr& header = at.header;
    if (gelf_getshdr(section, &header) == nullptr) {
      error = "damaged: a section header cannot be read";
      return false;
    }
    if (header.sh_type != SHT_NOBITS &&
        (header.sh_offset > size_ || header.sh_size > size_ - header.sh_offset)) {
      error = "truncated: a section reaches beyond the end of the file";
      return false;
    }
    if (header.sh_type == SHT_PROGBITS && (header.sh_flags & SHF_EXECINSTR) != 0 &&
        header.sh_size > 0) {
      if (header.sh_size > UINT64_MAX - header.sh_addr) {
        error = "damaged: the code of section " + std::to_string(at.index) +
                " runs past the end of the address space (" + std::to_string(header.sh_size) +
                " bytes from " + hexadecimal(header.sh_addr) + ")";
        return false;
      }
      code_.push_back(at);
    } else if (header.sh_type == SHT_NOTE) {
      notes_.push_back(at);
    } else if (header.sh_type == SHT_SYMTAB || header.sh_type == SHT_DYNSYM) {
      program_.stripped = program_.stripped && header.sh_type != SHT_SYMTAB;
      symbols_.push_back(at);
    } else if (header.sh_type == SHT_DYNAMIC) {
      dynamic_.push_back(at);
    }
  }
  // Merged code takes the addresses of its first section, which must hold
  // for all of it.
  bool within = true;
  for_each_merged(code_, [&](const section_at& first, uint64_t size) {
    if (within && size > UINT64_MAX - first.header.sh_addr) {
      error = "damaged: the code of sections overlapping section " + std::to_string(first.index) +
              " runs past the end of the address space (" + std::to_string(size) + " bytes from " +
              hexadecimal(first.header.sh_addr) + ")";
      within = false;
    }
  });
  return within;
}

void image_reader::read(size_t section_names) {
  read_code(table(section_names));
  read_notes();
  read_symbols();
  read_dynamic();
}

void image_reader::read_code(const string_table& section_names) {
  for_each_merged(code_, [&](const section_at& first, uint64_t size) {
    const char* name = section_names.at(first.header.sh_name);
    program_.code.push_back({name != nullptr ? name : "?", first.header.sh_addr,
                             image_ + first.header.sh_offset, static_cast<size_t>(size)});
  });
}

// Of notes whose bytes overlap, the first section is read, as libelf
// gives its data (a note's alignment is its section's).
void image_reader::read_notes() {
  for_each_merged(notes_, [&](const section_at& first, uint64_t) {
    Elf_Data* data = elf_getdata(first.section, nullptr);
    if (data == nullptr || data->d_buf == nullptr) {
      return;
    }
    size_t offset = 0;
    GElf_Nhdr note;
    size_t name_offset = 0;
    size_t descriptor_offset = 0;
    while ((offset = gelf_getnote(data, offset, &note, &name_offset, &descriptor_offset)) > 0) {
      const uint8_t* bytes = static_cast<const uint8_t*>(data->d_buf);
      if (note.n_type == NT_GNU_PROPERTY_TYPE_0 && note.n_namesz == 4 &&
          memcmp(bytes + name_offset, "GNU", 4) == 0 &&
          descriptor_offset + note.n_descsz <= data->d_size) {
        const int level =
            isa_level_of_properties(bytes + descriptor_offset, note.n_descsz, program_.is_64_bit);
        program_.isa_needed = std::max(program_.isa_needed, level);
      }
    }
  });
}

// The records of tables of fixed-size records (symbols, dynamic entries),
// their headers in the order of the table, each record read from the first
// header that names its bytes: start(header) gives what takes a table's
// records, one at a time, until it returns false.
template <typename Record32, typename Record64, typename Start>
void image_reader::each_new_record(const std::vector<section_at>& tables, Elf_Type type,
                                   Start start) {
  const uint64_t entry_size = gelf_fsize(elf_, type, 1, EV_CURRENT);
  file_ranges read;
  for (const section_at& table_at : tables) {
    const GElf_Shdr& header = table_at.header;
    if (header.sh_entsize == 0 || entry_size == 0) {
      continue;
    }
    const uint64_t count =
        std::min(header.sh_size / header.sh_entsize, header.sh_size / entry_size);
    auto take = start(header);
    read.claim(header.sh_offset, header.sh_offset + count * entry_size,
               [&](uint64_t from, uint64_t to) {
                 records_in<Record32, Record64>(elf_, image_, program_.is_64_bit, encoding_, type,
                                                header.sh_offset, from, to, take);
               });
  }
}

void image_reader::read_symbols() {
  each_new_record<Elf32_Sym, Elf64_Sym>(symbols_, ELF_T_SYM, [&](const GElf_Shdr& header) {
    const string_table& names = table(header.sh_link);
    const bool dynamic = header.sh_type == SHT_DYNSYM;
    return [this, &names, dynamic](const auto& symbol) {
      const int type = GELF_ST_TYPE(symbol.st_info);
      if ((type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_value != 0 &&
          symbol.st_shndx != SHN_UNDEF) {
        const char* name = names.at(symbol.st_name);
        program_.functions.push_back(
            {symbol.st_value, symbol.st_size, name != nullptr ? name : "?"});
      } else if (dynamic && type == STT_FUNC && symbol.st_shndx == SHN_UNDEF) {
        const char* name = names.at(symbol.st_name);
        if (name != nullptr) {
          program_.imported_functions.push_back(name);
        }
      }
      return true;
    };
  });
}

void image_reader::read_dynamic() {
  const char* runpath = nullptr;
  const char* rpath = nullptr;
  each_new_record<Elf32_Dyn, Elf64_Dyn>(dynamic_, ELF_T_DYN, [&](const GElf_Shdr& header) {
    const string_table& texts = table(header.sh_link);
    // Up to its DT_NULL.
    return [this, &texts, &runpath, &rpath, ended = false](const auto& entry) mutable {
      ended = ended || entry.d_tag == DT_NULL;
      if (ended) {
        return false;
      }
      const char* text =
          entry.d_tag == DT_NEEDED || entry.d_tag == DT_RUNPATH || entry.d_tag == DT_RPATH
              ? texts.at(entry.d_un.d_val)
              : nullptr;
      if (text == nullptr) {
        return true;
      }
      if (entry.d_tag == DT_NEEDED) {
        // No path the loader opens is longer than PATH_MAX.
        size_t length = 0;
        if (bounded_length(text, std::min<size_t>(names_left_, PATH_MAX), length)) {
          program_.needed.emplace_back(text, length);
          names_left_ -= length + 1;
        }
      } else {
        (entry.d_tag == DT_RUNPATH ? runpath : rpath) = text;
      }
      return true;
    };
  });
  const char* paths = runpath != nullptr && *runpath != '\0' ? runpath : rpath;
  size_t length = 0;
  if (paths == nullptr || !bounded_length(paths, names_left_, length)) {
    return;
  }
  names_left_ -= length;
  size_t start = 0;
  while (start < length) {
    const char* colon = static_cast<const char*>(memchr(paths + start, ':', length - start));
    const size_t end = colon != nullptr ? static_cast<size_t>(colon - paths) : length;
    if (end > start) {
      program_.search_paths.emplace_back(paths + start, end - start);
    }
    start = end + 1;
  }
}

}  // namespace

bool read_sections(Elf* elf, const uint8_t* image, size_t size, unsigned int encoding,
                   size_t section_names, elf_program& program, std::string& error) {
  image_reader reader(elf, image, size, encoding, program);
  if (!reader.gather(error)) {
    return false;
  }
  reader.read(section_names);
  return true;
}

int isa_level_of_properties(const uint8_t* descriptor, size_t size, bool is_64_bit) {
  const size_t alignment = is_64_bit ? 8 : 4;
  int level = 0;
  size_t at = 0;
  while (at + 8 <= size) {
    const uint32_t type = read_u32(descriptor + at);
    const uint32_t data_size = read_u32(descriptor + at + 4);
    at += 8;
    if (data_size > size - at) {
      break;
    }
    if (type == GNU_PROPERTY_X86_ISA_1_NEEDED && data_size >= 4) {
      const uint32_t levels = read_u32(descriptor + at);
      for (int bit = 3; bit >= 0; --bit) {
        if ((levels >> bit) & 1) {
          level = std::max(level, bit + 1);
          break;
        }
      }
    }
    const size_t padded = (data_size + alignment - 1) / alignment * alignment;
    if (padded > size - at) {
      break;
    }
    at += padded;
  }
  return level;
}
