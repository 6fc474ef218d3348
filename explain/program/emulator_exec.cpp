// An exec is emulated where the kernel would run it as an x86 ELF program or
// as a script whose interpreter (at most four levels of them, as Linux
// allows) is one; the rest is left for the kernel to refuse as it would.
#include "emulator_exec.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "cpu/baseline_build.h"
#include "elf_file.h"
#include "file_mapping.h"
#include "file_mapping_guard.h"
#include "run_privilege.h"

namespace {

// The first bytes of a file that may be run: an ELF header's or a #! line.
std::string head_of(const std::string& readable) {
  const int descriptor = open(readable.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    return "";
  }
  struct stat status {};
  std::string head;
  if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    char bytes[256];
    const ssize_t got = pread(descriptor, bytes, sizeof bytes, 0);
    head.assign(bytes, got > 0 ? static_cast<size_t>(got) : 0);
  }
  close(descriptor);
  return head;
}

bool executable(const std::string& readable) {
  struct stat status {};
  return stat(readable.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
         access(readable.c_str(), X_OK) == 0;
}

// "" for a file that is not an x86 program; else the emulator for it.
std::string emulator_for(const std::string& head, const emulators& with) {
  if (head.size() < 20 || head.compare(0, 4, ELFMAG) != 0) {
    return "";
  }
  uint16_t machine = 0;
  memcpy(&machine, head.data() + 18, sizeof machine);
  if (head[EI_CLASS] == ELFCLASS64 && machine == EM_X86_64) {
    return with.for_64_bit;
  }
  if (head[EI_CLASS] == ELFCLASS32 && machine == EM_386) {
    return with.for_32_bit;
  }
  return "";
}

// A #! line's interpreter and its one argument, as Linux splits it.
bool interpreter_of(const std::string& head, std::string& interpreter, std::string& argument) {
  if (head.compare(0, 2, "#!") != 0) {
    return false;
  }
  std::string line = head.substr(
      2, head.find('\n') == std::string::npos ? std::string::npos : head.find('\n') - 2);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  size_t start = 0;
  while (start < line.size() && blank(line[start])) {
    ++start;
  }
  size_t end = start;
  while (end < line.size() && !blank(line[end])) {
    ++end;
  }
  interpreter = line.substr(start, end - start);
  while (end < line.size() && blank(line[end])) {
    ++end;
  }
  size_t last = line.size();
  while (last > end && blank(line[last - 1])) {
    --last;
  }
  argument = line.substr(end, last - end);
  return !interpreter.empty();
}

void note_privilege(const std::string& readable, planned_exec& plan) {
  struct stat status {};
  if (stat(readable.c_str(), &status) != 0) {
    return;
  }
  if ((status.st_mode & S_ISUID) != 0) {
    plan.privilege = "setuid";
    plan.owner = user_name(status.st_uid);
  } else if ((status.st_mode & S_ISGID) != 0) {
    plan.privilege = "setgid";
    plan.owner = group_name(status.st_gid);
  } else if (getxattr(readable.c_str(), "security.capability", nullptr, 0) > 0) {
    plan.privilege = "file capabilities";
  }
}

bool imports_ptrace(const std::string& readable) {
  file_mapping file;
  elf_program elf;
  std::string error;
  if (!file.map(readable, error) || !read_elf_image(file.data(), file.size(), elf, error)) {
    return false;
  }
  bool imports = false;
  run_guarded(file.data(), file.size(), [&] {
    for (const char* name : elf.imported_functions) {
      imports = imports || strcmp(name, "ptrace") == 0;
    }
  });
  return imports;
}

// A path the tracee names, as read from here: below its root or its
// working folder ("" for both in the process itself).
std::string as_read_here(const std::string& path, const std::string& root, const std::string& cwd) {
  if (root.empty()) {
    return path;
  }
  return path[0] == '/' ? root + path : cwd + "/" + path;
}

}  // namespace

planned_exec plan_exec(const std::string& path, const std::string& readable,
                       const std::string& root, const std::string& cwd, const std::string& argv0,
                       const emulators& with, const std::string& cpu) {
  planned_exec plan;
  std::vector<std::string> scripts;  // innermost last: interpreter, argument, script
  std::string program = path;
  std::string seen = readable;
  for (int level = 0; level <= 4; ++level) {
    if (!executable(seen)) {
      return plan;
    }
    const std::string head = head_of(seen);
    const std::string emulator = emulator_for(head, with);
    if (!emulator.empty()) {
      note_privilege(seen, plan);
      plan.uses_ptrace = imports_ptrace(seen);
      plan.emulated = true;
      plan.program = program;
      // The kernel's argv for a script: interpreter, its argument, the
      // script, then the exec's arguments after argv[0].
      // QEMU's 32-bit emulator has no long mode to give, and says so of
      // the generic model's unless it is taken out.
      const std::string model = emulator == with.for_32_bit ? cpu + ",-lm,-syscall" : cpu;
      plan.leading = {emulator, "-cpu", model, "-0", scripts.empty() ? argv0 : scripts[0], program};
      for (size_t i = 1; i < scripts.size(); ++i) {
        plan.leading.push_back(scripts[i]);
      }
      return plan;
    }
    std::string interpreter;
    std::string argument;
    if (!interpreter_of(head, interpreter, argument)) {
      return plan;
    }
    // Each level's interpreter comes first, its argument and script after.
    std::vector<std::string> outer = {interpreter};
    if (!argument.empty()) {
      outer.push_back(argument);
    }
    outer.push_back(program);
    if (!scripts.empty()) {
      outer.insert(outer.end(), scripts.begin() + 1, scripts.end());
    }
    scripts = outer;
    seen = as_read_here(interpreter, root, cwd);
    program = interpreter;
  }
  return plan;
}
