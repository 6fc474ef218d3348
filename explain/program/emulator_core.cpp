// QEMU's guest cores are ELF core files of the guest: NT_PRSTATUS notes (the
// first is the thread the signal ended), NT_AUXV and the guest's memory in
// PT_LOAD segments, text included, but no NT_FILE: libdwfl finds the modules
// through the executable and the loader's list in the core's memory, and
// unwinds the first thread from its registers. A static program has no
// loader's list, and libdwfl takes its image from the core's memory, which
// has no symbols: it is replaced by the file, placed by the auxiliary
// vector's entry point.
#include "emulator_core.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cpu/baseline_build.h"
#include "run_tracees.h"
#include "symbol_places.h"
#include "x86_instruction.h"

namespace {

// Calls deeper than this are cut: enough to reach main from any program.
constexpr size_t deepest_backtrace = 64;

// The first note of a type in the core: its descriptor and size.
bool first_note(Elf* core, uint32_t type, const uint8_t*& descriptor, size_t& size) {
  for (size_t index = 0;; ++index) {
    GElf_Phdr header;
    if (gelf_getphdr(core, static_cast<int>(index), &header) == nullptr) {
      return false;
    }
    if (header.p_type != PT_NOTE) {
      continue;
    }
    Elf_Data* data = elf_getdata_rawchunk(core, static_cast<int64_t>(header.p_offset),
                                          header.p_filesz, ELF_T_NHDR);
    if (data == nullptr) {
      return false;
    }
    size_t offset = 0;
    GElf_Nhdr note;
    size_t name_at = 0;
    size_t descriptor_at = 0;
    while ((offset = gelf_getnote(data, offset, &note, &name_at, &descriptor_at)) > 0) {
      if (note.n_type == type) {
        descriptor = static_cast<const uint8_t*>(data->d_buf) + descriptor_at;
        size = note.n_descsz;
        return true;
      }
    }
  }
}

// The signal and the first thread, from the first NT_PRSTATUS: pr_cursig
// at 12 and pr_pid at 32 (ELF64) or 24 (ELF32).
bool first_thread(Elf* core, int& signal, pid_t& thread) {
  const uint8_t* descriptor = nullptr;
  size_t size = 0;
  const size_t pid_at = gelf_getclass(core) == ELFCLASS64 ? 32 : 24;
  if (!first_note(core, NT_PRSTATUS, descriptor, size) || size < pid_at + 4) {
    return false;
  }
  int16_t cursig = 0;
  int32_t pid = 0;
  memcpy(&cursig, descriptor + 12, sizeof cursig);
  memcpy(&pid, descriptor + pid_at, sizeof pid);
  signal = cursig;
  thread = pid;
  return true;
}

// AT_ENTRY of the core's auxiliary vector: pairs of words of its class.
bool entry_point(Elf* core, uint64_t& entry) {
  const uint8_t* descriptor = nullptr;
  size_t size = 0;
  if (!first_note(core, NT_AUXV, descriptor, size)) {
    return false;
  }
  const size_t word = gelf_getclass(core) == ELFCLASS64 ? 8 : 4;
  for (size_t at = 0; at + 2 * word <= size; at += 2 * word) {
    uint64_t key = 0;
    uint64_t value = 0;
    memcpy(&key, descriptor + at, word);
    memcpy(&value, descriptor + at + word, word);
    if (key == AT_ENTRY) {
      entry = value;
      return true;
    }
  }
  return false;
}

// A program without PT_INTERP, and its entry point as linked.
bool static_program(const std::string& executable, uint64_t& linked_entry) {
  const int descriptor = open(executable.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  Elf* program = elf_begin(descriptor, ELF_C_READ_MMAP, nullptr);
  bool interpreted = false;
  GElf_Ehdr header;
  const bool read = program != nullptr && gelf_getehdr(program, &header) != nullptr;
  for (size_t index = 0; read; ++index) {
    GElf_Phdr segment;
    if (gelf_getphdr(program, static_cast<int>(index), &segment) == nullptr) {
      break;
    }
    interpreted = interpreted || segment.p_type == PT_INTERP;
  }
  if (read) {
    linked_entry = header.e_entry;
  }
  if (program != nullptr) {
    elf_end(program);
  }
  close(descriptor);
  return read && !interpreted;
}

// For a static program, its file in place of the image libdwfl read from
// the core's memory; the process, already attached, is kept.
void report_static_program(Dwfl* dwfl, Elf* core, const std::string& executable) {
  uint64_t linked_entry = 0;
  uint64_t entry = 0;
  if (!static_program(executable, linked_entry) || !entry_point(core, entry)) {
    return;
  }
  dwfl_report_begin(dwfl);
  const size_t slash = executable.rfind('/');
  const std::string name = slash == std::string::npos ? executable : executable.substr(slash + 1);
  dwfl_report_elf(dwfl, name.c_str(), executable.c_str(), -1, entry - linked_entry, false);
  dwfl_report_end(dwfl, nullptr, nullptr);
}

// Bytes of the guest's memory from the segment that holds them.
size_t memory_at(Elf* core, int descriptor, uint64_t address, uint8_t* bytes, size_t size) {
  for (size_t index = 0;; ++index) {
    GElf_Phdr header;
    if (gelf_getphdr(core, static_cast<int>(index), &header) == nullptr) {
      return 0;
    }
    if (header.p_type != PT_LOAD || address < header.p_vaddr ||
        address - header.p_vaddr >= header.p_filesz) {
      continue;
    }
    const uint64_t available = header.p_filesz - (address - header.p_vaddr);
    const size_t wanted = available < size ? static_cast<size_t>(available) : size;
    const ssize_t got = pread(descriptor, bytes, wanted,
                              static_cast<off_t>(header.p_offset + (address - header.p_vaddr)));
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
}

struct unwound {
  Dwfl* dwfl;
  pid_t thread;
  std::vector<uint64_t> addresses;
};

int each_frame(Dwfl_Frame* frame, void* context) {
  unwound* into = static_cast<unwound*>(context);
  Dwarf_Addr address = 0;
  bool activation = false;
  if (!dwfl_frame_pc(frame, &address, &activation)) {
    return DWARF_CB_ABORT;
  }
  // A return address is the instruction after the call: its call is before.
  into->addresses.push_back(activation ? address : address - 1);
  return into->addresses.size() < deepest_backtrace ? DWARF_CB_OK : DWARF_CB_ABORT;
}

// Every thread visited, the one wanted unwound: libdw 0.188 frees what it
// keeps of a core's threads only at the end of their list, which
// dwfl_getthread_frames does not reach.
int each_thread(Dwfl_Thread* thread, void* context) {
  unwound* into = static_cast<unwound*>(context);
  if (dwfl_thread_tid(thread) == into->thread) {
    dwfl_thread_getframes(thread, each_frame, into);
  }
  return DWARF_CB_OK;
}

}  // namespace

bool read_guest_core(const std::string& core_path, const std::string& executable,
                     process_death& death) {
  elf_version(EV_CURRENT);
  // The folder is the command's to write in too: a link or a FIFO in the
  // core's place is not followed or waited on.
  const int descriptor = open(core_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (descriptor >= 0) {
      close(descriptor);
    }
    return false;
  }
  Elf* core = elf_begin(descriptor, ELF_C_READ_MMAP, nullptr);
  pid_t thread = 0;
  if (core == nullptr || elf_kind(core) != ELF_K_ELF || !first_thread(core, death.signal, thread)) {
    if (core != nullptr) {
      elf_end(core);
    }
    close(descriptor);
    return false;
  }
  death.signal_name = signal_name(death.signal);
  static const Dwfl_Callbacks callbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                           dwfl_offline_section_address, nullptr};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  unwound frames{dwfl, thread, {}};
  if (dwfl != nullptr && dwfl_core_file_report(dwfl, core, executable.c_str()) >= 0 &&
      dwfl_report_end(dwfl, nullptr, nullptr) == 0 && dwfl_core_file_attach(dwfl, core) >= 0) {
    report_static_program(dwfl, core, executable);
    dwfl_getthreads(dwfl, each_thread, &frames);
  }
  faulting_instruction& instruction = death.instruction;
  if (!frames.addresses.empty()) {
    instruction.address = frames.addresses.front();
    uint8_t bytes[16];
    const size_t got = memory_at(core, descriptor, instruction.address, bytes, sizeof bytes);
    if (got > 0) {
      describe_instruction(bytes, got, gelf_getclass(core) == ELFCLASS64, instruction);
    } else {
      instruction.kind = "unknown";
    }
    place_of(dwfl, instruction.address, instruction.function, instruction.line);
    Dwfl_Module* module = dwfl_addrmodule(dwfl, instruction.address);
    Dwarf_Addr start = 0;
    const char* file = nullptr;
    if (module != nullptr &&
        dwfl_module_info(module, nullptr, &start, nullptr, nullptr, nullptr, &file, nullptr) !=
            nullptr &&
        file != nullptr) {
      instruction.file = file;
      instruction.offset = instruction.address - start;
    }
    for (const uint64_t address : frames.addresses) {
      std::string function;
      std::string line;
      place_of(dwfl, address, function, line);
      // Without the symbol's version ("__libc_start_main@@GLIBC_2.34").
      death.backtrace.push_back(function.empty() ? "?" : function.substr(0, function.find('@')));
    }
  } else {
    instruction.kind = "unknown";
  }
  if (dwfl != nullptr) {
    dwfl_end(dwfl);
  }
  elf_end(core);
  close(descriptor);
  return true;
}
