// QEMU's guest cores are ELF core files of the guest: NT_PRSTATUS notes (the
// first is the thread the signal ended) and the guest's memory in PT_LOAD
// segments, text included, but no NT_FILE: libdwfl finds the modules
// through the executable and the loader's list in the core's memory, and
// unwinds the first thread from its registers.
#include "emulator_core.h"

#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "cpu/baseline_build.h"
#include "symbol_places.h"
#include "x86_instruction.h"

namespace {

// Calls deeper than this are cut: enough to reach main from any program.
constexpr size_t deepest_backtrace = 64;

// The signal and the first thread, from the first NT_PRSTATUS: pr_cursig
// at 12 and pr_pid at 32 (ELF64) or 24 (ELF32).
bool first_thread(Elf* core, int& signal, pid_t& thread) {
  for (size_t index = 0;; ++index) {
    GElf_Phdr header;
    if (gelf_getphdr(core, static_cast<int>(index), &header) == nullptr) {
      return false;
    }
    if (header.p_type != PT_NOTE) {
      continue;
    }
    Elf_Data* data = elf_getdata_rawchunk(core, header.p_offset, header.p_filesz, ELF_T_NHDR);
    if (data == nullptr) {
      return false;
    }
    const bool is_64_bit = gelf_getclass(core) == ELFCLASS64;
    size_t offset = 0;
    GElf_Nhdr note;
    size_t name_at = 0;
    size_t descriptor_at = 0;
    while ((offset = gelf_getnote(data, offset, &note, &name_at, &descriptor_at)) > 0) {
      const size_t pid_at = is_64_bit ? 32 : 24;
      if (note.n_type == NT_PRSTATUS && note.n_descsz >= pid_at + 4) {
        const uint8_t* descriptor = static_cast<const uint8_t*>(data->d_buf) + descriptor_at;
        int16_t cursig = 0;
        int32_t pid = 0;
        memcpy(&cursig, descriptor + 12, sizeof cursig);
        memcpy(&pid, descriptor + pid_at, sizeof pid);
        signal = cursig;
        thread = pid;
        return true;
      }
    }
  }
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

}  // namespace

bool read_guest_core(const std::string& core_path, const std::string& executable,
                     process_death& death) {
  elf_version(EV_CURRENT);
  const int descriptor = open(core_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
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
  if (death.signal > 0 && sigabbrev_np(death.signal) != nullptr) {
    death.signal_name = std::string("SIG") + sigabbrev_np(death.signal);
  }
  static const Dwfl_Callbacks callbacks = {dwfl_build_id_find_elf, dwfl_standard_find_debuginfo,
                                           dwfl_offline_section_address, nullptr};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  unwound frames{dwfl, {}};
  if (dwfl != nullptr && dwfl_core_file_report(dwfl, core, executable.c_str()) >= 0 &&
      dwfl_report_end(dwfl, nullptr, nullptr) == 0 && dwfl_core_file_attach(dwfl, core) >= 0) {
    dwfl_getthread_frames(dwfl, thread, each_frame, &frames);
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
