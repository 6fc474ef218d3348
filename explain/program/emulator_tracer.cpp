// --as on Linux x86-64: the command runs under QEMU's user-mode emulator in
// a sandbox of its own (emulator_sandbox), traced. A seccomp filter stops
// the emulators at three system calls only, the rest run untraced:
// - execve and execveat: the exec of a program is made one of the emulator
//   of its class running it (emulator_exec), so that nothing a command
//   starts runs on this processor; the arguments are laid out below the
//   stack pointer (past the red zone) and the registers put back where the
//   exec fails, as the caller expects them.
// - openat of a new file 0644, write-only: the emulator's core file of a
//   guest that a signal ended ("qemu_PROGRAM_DATE_PID.core" in its working
//   folder) is opened in a folder of the sandbox's throwaway /dev/shm
//   instead, read once the process has ended and removed.
// - write to standard error of the exact lengths of the emulator's
//   "qemu: uncaught target signal ..." line: that line is the emulator's,
//   not the command's, and is dropped.
// Every process left when the command ends is killed: nothing of the run
// runs on untraced, unemulated.
#include <elf.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <set>

#include "cpu/baseline_build.h"
#include "emulator_core.h"
#include "emulator_exec.h"
#include "emulator_sandbox.h"
#include "loader_search.h"
#include "program_readers.h"
#include "run_tracees.h"

namespace {

constexpr unsigned trace_options = PTRACE_O_TRACESECCOMP | PTRACE_O_TRACEFORK |
                                   PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC |
                                   PTRACE_O_EXITKILL | PTRACE_O_TRACESYSGOOD;
constexpr unsigned core_open_flags = O_WRONLY | O_CREAT;
constexpr unsigned core_open_mode = 0644;
constexpr int core_signals[] = {SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGSEGV, SIGSYS,  SIGXCPU, SIGXFSZ};

std::string uncaught_line(int signal_number) {
  return "qemu: uncaught target signal " + std::to_string(signal_number) + " (" +
         sigdescr_np(signal_number) + ") - core dumped\n";
}

// The filter: x86-64 system calls only (the emulators are 64-bit programs
// whatever they emulate).
std::vector<sock_filter> filter_program() {
  std::vector<sock_filter> code;
  const auto statement = [&](uint16_t op, uint32_t k) { code.push_back(BPF_STMT(op, k)); };
  // Jumps are patched once the places they go to are known.
  const auto jump = [&](uint16_t op, uint32_t k) {
    code.push_back(BPF_JUMP(op, k, 0, 0));
    return code.size() - 1;
  };
  std::vector<size_t> to_allow;
  std::vector<size_t> to_trace;
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch));
  size_t at = jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64);
  code[at].jf = 0;  // patched below
  const size_t not_x86_64 = at;
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  const size_t is_execve = jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_execve);
  const size_t is_execveat = jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_execveat);
  const size_t is_openat = jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat);
  const size_t is_write = jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_write);
  const size_t allow_first = code.size();
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const size_t trace_first = code.size();
  statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  // openat(dirfd, path, flags, mode): the emulator's flags and mode.
  const size_t openat_check = code.size();
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]));
  to_allow.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, core_open_flags));
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[3]));
  to_allow.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, core_open_mode));
  statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  // write(2, buffer, count) of the exact lengths.
  const size_t write_check = code.size();
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0]));
  to_allow.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, 2));
  statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2]));
  for (const int signal_number : core_signals) {
    to_trace.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K,
                            static_cast<uint32_t>(uncaught_line(signal_number).size())));
  }
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const size_t trace_last = code.size();
  statement(BPF_RET | BPF_K, SECCOMP_RET_TRACE);
  statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  const auto offset_to = [&](size_t from, size_t to) {
    return static_cast<uint8_t>(to - from - 1);
  };
  code[not_x86_64].jt = 0;
  code[not_x86_64].jf = offset_to(not_x86_64, allow_first);
  code[is_execve].jt = offset_to(is_execve, trace_first);
  code[is_execveat].jt = offset_to(is_execveat, trace_first);
  code[is_openat].jt = offset_to(is_openat, openat_check);
  code[is_write].jt = offset_to(is_write, write_check);
  // Jumps go forward only: a check allows on a mismatch by the last return,
  // and a length found traces by the one before it.
  for (const size_t check : to_allow) {
    code[check].jt = 0;
    code[check].jf = static_cast<uint8_t>(code.size() - 1 - check - 1);
  }
  for (const size_t check : to_trace) {
    code[check].jt = offset_to(check, trace_last);
  }
  return code;
}

// Another process's memory, through /proc/PID/mem.
class tracee_memory {
 public:
  explicit tracee_memory(pid_t pid)
      : descriptor_(open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDWR | O_CLOEXEC)) {}
  ~tracee_memory() {
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  tracee_memory(const tracee_memory&) = delete;
  tracee_memory& operator=(const tracee_memory&) = delete;
  bool read(uint64_t at, void* bytes, size_t size) const {
    return descriptor_ >= 0 &&
           pread(descriptor_, bytes, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  }
  bool write(uint64_t at, const void* bytes, size_t size) const {
    return descriptor_ >= 0 &&
           pwrite(descriptor_, bytes, size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
  }
  // A string of at most limit bytes; false where it is longer or unreadable.
  bool string_at(uint64_t at, std::string& text, size_t limit = PATH_MAX) const {
    text.clear();
    char chunk[256];
    while (text.size() < limit) {
      const ssize_t got = pread(descriptor_, chunk, sizeof chunk, static_cast<off_t>(at));
      if (got <= 0) {
        return false;
      }
      const size_t length = strnlen(chunk, static_cast<size_t>(got));
      text.append(chunk, length);
      if (length < static_cast<size_t>(got)) {
        return true;
      }
      at += static_cast<uint64_t>(got);
    }
    return false;
  }

 private:
  int descriptor_;
};

// What the tracer keeps of each process (thread group).
struct guest_process {
  std::vector<std::string> command;  // the guest's, as its exec gave it
  std::string program;               // the x86 program the emulator runs
  std::string core;                  // its core file's name, once opened
  bool sigill_sent = false;          // another process sent it SIGILL
};

// The most of a command line a report keeps.
constexpr size_t kept_arguments = 64;
constexpr size_t kept_argument_length = 4096;

class emulated_run {
 public:
  emulated_run(const emulators& with, const std::string& cpu, int cores,
               const std::string& cores_path, run_report& report)
      : with_(with), cpu_(cpu), cores_(cores), cores_path_(cores_path), report_(report) {
    struct stat status {};
    for (const std::string& emulator : {with.for_64_bit, with.for_32_bit}) {
      if (stat(emulator.c_str(), &status) == 0) {
        emulator_files_.insert({status.st_dev, status.st_ino});
      }
    }
  }

  // program: the one the child's first exec runs.
  void follow(pid_t child, const std::string& program);

 private:
  void at_system_call(pid_t thread);
  void at_exec(pid_t thread, user_regs_struct& registers, bool at);
  void at_core_open(pid_t thread, user_regs_struct& registers);
  static void at_write(pid_t thread, user_regs_struct& registers);
  static void restore_at_exit(pid_t thread, const user_regs_struct& saved,
                              const user_regs_struct& now);
  void ended(pid_t process, int status);
  void kill_the_rest();
  void note_plan(const planned_exec& plan);

  const emulators& with_;
  const std::string& cpu_;
  int cores_;
  std::string cores_path_;  // the cores' folder as the command's processes name it
  run_report& report_;
  std::set<std::pair<dev_t, ino_t>> emulator_files_;
  std::set<pid_t> traced_;
  std::map<pid_t, pid_t> group_of_;  // thread to its process
  std::map<pid_t, guest_process> processes_;
  // Threads whose registers go back at the system call's exit.
  std::map<pid_t, user_regs_struct> restore_;
  // What an exec on its way makes of its process, by the thread that asked.
  std::map<pid_t, guest_process> pending_;
  pid_t child_ = 0;
};

// The emulator catches every signal while it runs the guest, and puts a
// signal's default action back only to end itself with it.
bool catches_signal(pid_t thread, int signal_number) {
  FILE* status = fopen(("/proc/" + std::to_string(thread) + "/status").c_str(), "re");
  if (status == nullptr) {
    return true;
  }
  char line[256];
  uint64_t caught = ~uint64_t{0};
  while (fgets(line, sizeof line, status) != nullptr) {
    if (sscanf(line, "SigCgt: %" SCNx64, &caught) == 1) {
      break;
    }
  }
  fclose(status);
  return (caught >> (signal_number - 1) & 1) != 0;
}

pid_t group_of(const std::map<pid_t, pid_t>& groups, pid_t thread) {
  const auto found = groups.find(thread);
  return found != groups.end() ? found->second : thread;
}

void emulated_run::restore_at_exit(pid_t thread, const user_regs_struct& saved,
                                   const user_regs_struct& now) {
  user_regs_struct restored = saved;
  restored.rax = now.rax;
  ptrace(PTRACE_SETREGS, thread, nullptr, &restored);
}

void emulated_run::at_exec(pid_t thread, user_regs_struct& registers, bool at) {
  const tracee_memory memory(thread);
  const std::string proc = "/proc/" + std::to_string(thread);
  // execve(path, argv, envp); execveat(dirfd, path, argv, envp, flags).
  const int dirfd = at ? static_cast<int>(registers.rdi) : AT_FDCWD;
  const uint64_t path_at = at ? registers.rsi : registers.rdi;
  const uint64_t argv_at = at ? registers.rdx : registers.rsi;
  std::string path;
  if (!memory.string_at(path_at, path)) {
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  std::string named = path;  // as the emulator is to open it
  std::string readable;
  if (at && path.empty() && (registers.r8 & AT_EMPTY_PATH) != 0) {
    readable = proc + "/fd/" + std::to_string(dirfd);
    char target[PATH_MAX];
    const ssize_t length = readlink(readable.c_str(), target, sizeof target - 1);
    named = length > 0 ? std::string(target, static_cast<size_t>(length)) : "";
  } else if (path[0] == '/') {
    readable = proc + "/root" + path;
  } else if (dirfd == AT_FDCWD) {
    readable = proc + "/cwd/" + path;
  } else {
    readable = proc + "/fd/" + std::to_string(dirfd) + "/" + path;
    char folder[PATH_MAX];
    const ssize_t length =
        readlink((proc + "/fd/" + std::to_string(dirfd)).c_str(), folder, sizeof folder - 1);
    named = length > 0 ? std::string(folder, static_cast<size_t>(length)) + "/" + path : "";
  }
  struct stat status {};
  // The emulators' own execs are theirs (a command may run one itself).
  if (named.empty() || (stat(readable.c_str(), &status) == 0 &&
                        emulator_files_.count({status.st_dev, status.st_ino}) != 0)) {
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  // The argument pointers, and the first few arguments for the report.
  std::vector<uint64_t> pointers;
  for (uint64_t at_pointer = argv_at; argv_at != 0; at_pointer += 8) {
    uint64_t pointer = 0;
    if (!memory.read(at_pointer, &pointer, sizeof pointer) || pointer == 0 ||
        pointers.size() > (1u << 24)) {
      break;
    }
    pointers.push_back(pointer);
  }
  std::vector<std::string> command;
  for (size_t i = 0; i < pointers.size() && i < kept_arguments; ++i) {
    std::string argument;
    memory.string_at(pointers[i], argument, kept_argument_length);
    command.push_back(argument);
  }
  const std::string argv0 = command.empty() ? path : command[0];
  const planned_exec plan =
      plan_exec(named, readable, proc + "/root", proc + "/cwd", argv0, with_, cpu_);
  if (!plan.emulated) {
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  // The new strings and the new argument array, below the stack.
  std::string strings;
  std::vector<size_t> offsets;
  for (const std::string& each : plan.leading) {
    offsets.push_back(strings.size());
    strings += each;
    strings.push_back('\0');
  }
  const size_t array_size = (plan.leading.size() + pointers.size() + 1) * 8;
  const uint64_t strings_at = (registers.rsp - 4096 - strings.size() - array_size) & ~uint64_t{15};
  const uint64_t array_at = (strings_at + strings.size() + 15) & ~uint64_t{15};
  std::vector<uint64_t> array;
  array.reserve(offsets.size() + pointers.size());
  for (const size_t offset : offsets) {
    array.push_back(strings_at + offset);
  }
  for (size_t i = 1; i < pointers.size(); ++i) {
    array.push_back(pointers[i]);
  }
  array.push_back(0);
  if (!memory.write(strings_at, strings.data(), strings.size()) ||
      !memory.write(array_at, array.data(), array.size() * 8)) {
    // No room below the stack for the emulator's arguments: the exec fails
    // as one whose arguments are too long, rather than run unemulated.
    registers.orig_rax = static_cast<uint64_t>(-1);
    registers.rax = static_cast<uint64_t>(-E2BIG);
    ptrace(PTRACE_SETREGS, thread, nullptr, &registers);
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  const user_regs_struct saved = registers;
  // As an execve of the emulator, whichever call it was.
  registers.orig_rax = SYS_execve;
  registers.rdi = strings_at;
  registers.rsi = array_at;
  registers.rdx = at ? registers.r10 : registers.rdx;
  ptrace(PTRACE_SETREGS, thread, nullptr, &registers);
  restore_[thread] = saved;
  guest_process& process = pending_[thread];
  process.command = command;
  if (command.empty()) {
    process.command.push_back(path);
  }
  process.program = plan.program;
  note_plan(plan);
  ptrace(PTRACE_SYSCALL, thread, nullptr, nullptr);
}

// What the report says of a program an exec runs: the privilege it does not
// get, and its use of ptrace, once each.
void emulated_run::note_plan(const planned_exec& plan) {
  if (plan.uses_ptrace && std::find(report_.tracers.begin(), report_.tracers.end(), plan.program) ==
                              report_.tracers.end()) {
    report_.tracers.push_back(plan.program);
  }
  if (plan.privilege.empty()) {
    return;
  }
  for (unprivileged_program& each : report_.unprivileged) {
    if (each.path == plan.program) {
      ++each.times;
      return;
    }
  }
  unprivileged_program found;
  found.path = plan.program;
  found.privilege = plan.privilege + (plan.owner.empty() ? "" : " " + plan.owner);
  found.ran_as = plan.privilege == "setuid"   ? "uid " + std::to_string(getuid())
                 : plan.privilege == "setgid" ? "gid " + std::to_string(getgid())
                                              : "no capabilities";
  found.times = 1;
  report_.unprivileged.push_back(found);
}

// The emulator names its core file in its working folder, without a slash.
void emulated_run::at_core_open(pid_t thread, user_regs_struct& registers) {
  const tracee_memory memory(thread);
  std::string path;
  const bool core_name = memory.string_at(registers.rsi, path) &&
                         path.compare(0, 5, "qemu_") == 0 && path.size() > 5 &&
                         path.find('/') == std::string::npos &&
                         path.compare(path.size() - 5, 5, ".core") == 0;
  if (!core_name || cores_path_.empty()) {
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  // The folder as the sandbox names it, which the child said.
  const std::string redirected = cores_path_ + "/" + path;
  const uint64_t at = (registers.rsp - 4096 - redirected.size() - 1) & ~uint64_t{15};
  if (!memory.write(at, redirected.c_str(), redirected.size() + 1)) {
    ptrace(PTRACE_CONT, thread, nullptr, nullptr);
    return;
  }
  processes_[group_of(group_of_, thread)].core = path;
  const user_regs_struct saved = registers;
  registers.rdi = static_cast<uint64_t>(AT_FDCWD);
  registers.rsi = at;
  ptrace(PTRACE_SETREGS, thread, nullptr, &registers);
  restore_[thread] = saved;
  ptrace(PTRACE_SYSCALL, thread, nullptr, nullptr);
}

void emulated_run::at_write(pid_t thread, user_regs_struct& registers) {
  const tracee_memory memory(thread);
  std::string written(registers.rdx, '\0');
  bool emulators_own = false;
  if (memory.read(registers.rsi, written.data(), written.size())) {
    for (const int signal_number : core_signals) {
      emulators_own = emulators_own || written == uncaught_line(signal_number);
    }
  }
  if (emulators_own) {
    // Skipped, as if written whole.
    registers.orig_rax = static_cast<uint64_t>(-1);
    registers.rax = registers.rdx;
    ptrace(PTRACE_SETREGS, thread, nullptr, &registers);
  }
  ptrace(PTRACE_CONT, thread, nullptr, nullptr);
}

void emulated_run::at_system_call(pid_t thread) {
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) != 0) {
    return;
  }
  switch (registers.orig_rax) {
    case SYS_execve:
      at_exec(thread, registers, false);
      return;
    case SYS_execveat:
      at_exec(thread, registers, true);
      return;
    case SYS_openat:
      at_core_open(thread, registers);
      return;
    case SYS_write:
      at_write(thread, registers);
      return;
    default:
      ptrace(PTRACE_CONT, thread, nullptr, nullptr);
  }
}

// A process ended by a signal that dumps core: the core the emulator wrote
// of the guest says where; SIGILL's deaths are reported.
void emulated_run::ended(pid_t process, int status) {
  const auto found = processes_.find(process);
  if (found == processes_.end()) {
    return;
  }
  guest_process& guest = found->second;
  const bool by_sigill = WIFSIGNALED(status) && WTERMSIG(status) == SIGILL;
  if (!guest.core.empty()) {
    if (by_sigill) {
      process_death death;
      death.command = guest.command;
      death.pid = process;
      death.signal = SIGILL;
      death.signal_name = "SIGILL";
      if (!read_guest_core("/proc/self/fd/" + std::to_string(cores_) + "/" + guest.core,
                           guest.program, death)) {
        death.instruction.kind = "unknown";
      }
      if (guest.sigill_sent) {
        death.instruction.kind = "sent";
      }
      report_.deaths.push_back(death);
    }
    unlinkat(cores_, guest.core.c_str(), 0);
  } else if (by_sigill) {
    // No core (a limit of 0 the command set itself): the death without its place.
    process_death death;
    death.command = guest.command;
    death.pid = process;
    death.signal = SIGILL;
    death.signal_name = "SIGILL";
    death.instruction.kind = guest.sigill_sent ? "sent" : "unknown";
    report_.deaths.push_back(death);
  }
  processes_.erase(found);
}

void emulated_run::kill_the_rest() {
  for (const pid_t thread : traced_) {
    kill(thread, SIGKILL);
  }
  // Until no tracee is left: a process forked as the kill landed is traced
  // from its start without having been seen, and is killed at its first stop.
  int status = 0;
  for (pid_t stopped = next_event(status); stopped >= 0; stopped = next_event(status)) {
    if (WIFSTOPPED(status)) {
      kill(stopped, SIGKILL);
    }
  }
  traced_.clear();
}

void emulated_run::follow(pid_t child, const std::string& program) {
  child_ = child;
  traced_ = {child};
  guest_process& first = processes_[child];
  first.command.assign(report_.command.begin(),
                       report_.command.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                     report_.command.size(), kept_arguments)));
  first.program = program;
  report_.executed = program;
  // The first exec, which the child planned in the sandbox: the same plan
  // from here, through its root and working folder.
  const std::string proc = "/proc/" + std::to_string(child);
  note_plan(plan_exec(program, (program[0] == '/' ? proc + "/root" : proc + "/cwd/") + program,
                      proc + "/root", proc + "/cwd", program, with_, cpu_));
  int status = 0;
  bool executed = false;
  while (true) {
    const pid_t stopped = next_event(status);
    if (stopped < 0) {
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      traced_.erase(stopped);
      restore_.erase(stopped);
      pending_.erase(stopped);
      if (group_of(group_of_, stopped) == stopped) {
        ended(stopped, status);
      }
      group_of_.erase(stopped);
      if (stopped == child) {
        record_end(status, report_);
        break;
      }
      continue;
    }
    if (!WIFSTOPPED(status)) {
      continue;
    }
    traced_.insert(stopped);
    const int signal_number = WSTOPSIG(status);
    const int event = status >> 16;
    if (signal_number == (SIGTRAP | 0x80)) {
      // The exit of a system call whose arguments were changed.
      const auto saved = restore_.find(stopped);
      if (saved != restore_.end()) {
        user_regs_struct now{};
        if (ptrace(PTRACE_GETREGS, stopped, nullptr, &now) == 0) {
          restore_at_exit(stopped, saved->second, now);
        }
        restore_.erase(saved);
      }
      pending_.erase(stopped);
      ptrace(PTRACE_CONT, stopped, nullptr, nullptr);
      continue;
    }
    if (event == PTRACE_EVENT_SECCOMP) {
      at_system_call(stopped);
      continue;
    }
    if (event == PTRACE_EVENT_STOP) {
      const bool group_stop = is_stop_signal(signal_number);
      ptrace(group_stop ? PTRACE_LISTEN : PTRACE_CONT, stopped, nullptr, nullptr);
      if (group_stop && stopped == child && executed && in_terminal_foreground()) {
        stopped_with_program(child, signal_number);
      }
      continue;
    }
    if (event == PTRACE_EVENT_EXEC) {
      unsigned long former = 0;
      ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &former);
      const pid_t asked = static_cast<pid_t>(former);
      restore_.erase(asked);
      restore_.erase(stopped);
      const auto plan = pending_.find(asked);
      if (plan != pending_.end()) {
        processes_[stopped] = plan->second;
        pending_.erase(plan);
      }
      if (asked != stopped) {
        traced_.erase(asked);
        group_of_.erase(asked);
      }
      executed = executed || stopped == child;
      if (stopped == child) {
        report_.executed = processes_[child].program;
      }
      ptrace(PTRACE_CONT, stopped, nullptr, nullptr);
      continue;
    }
    if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
      unsigned long message = 0;
      ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &message);
      const pid_t born = static_cast<pid_t>(message);
      const pid_t parent = group_of(group_of_, stopped);
      const pid_t born_group = event == PTRACE_EVENT_CLONE ? thread_group_of(born) : born;
      if (born_group != born) {
        group_of_[born] = born_group;
      } else {
        // A forked guest runs what its parent ran; its core is its own.
        guest_process copy = processes_[parent];
        copy.core.clear();
        copy.sigill_sent = false;
        processes_[born] = copy;
      }
      note_new_tracee(stopped, event, traced_);
      ptrace(PTRACE_CONT, stopped, nullptr, nullptr);
      continue;
    }
    if (event != 0) {
      ptrace(PTRACE_CONT, stopped, nullptr, nullptr);
      continue;
    }
    const bool core_signal = std::find(std::begin(core_signals), std::end(core_signals),
                                       signal_number) != std::end(core_signals);
    siginfo_t info{};
    if (core_signal && ptrace(PTRACE_GETSIGINFO, stopped, nullptr, &info) == 0 &&
        info.si_code <= 0) {
      const pid_t process = group_of(group_of_, stopped);
      if (!catches_signal(stopped, signal_number)) {
        // The emulator ending itself with the guest's signal, its handler
        // put back, once it has written the guest's core: no core of the
        // emulator itself.
        const rlimit none = {0, 0};
        prlimit(process, RLIMIT_CORE, &none, nullptr);
      } else if (signal_number == SIGILL) {
        // Sent to the guest, by itself or another process.
        processes_[process].sigill_sent = true;
      }
    }
    ptrace(PTRACE_CONT, stopped, nullptr,
           reinterpret_cast<void*>(static_cast<uintptr_t>(signal_number)));
  }
  traced_.erase(child);
  kill_the_rest();
}

// The child's side: the sandbox, the cores' folder sent to the tracer, the
// limit on cores lifted for the emulator's guest cores, then the first exec
// planned as the tracer plans the others.
[[noreturn]] void start_command(const std::vector<std::string>& command, const emulators& with,
                                const std::string& cpu, const std::vector<std::string>& writable,
                                int report_pipe, int socket) {
  const auto give_up = [&](const std::string& why) {
    (void)!write(report_pipe, why.data(), why.size());
    _exit(126);
  };
  std::string cores;
  std::string error;
  if (!enter_sandbox(writable, cores, error)) {
    give_up(error);
  }
  int folder = open(cores.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    give_up("cannot open the folder of the emulator's core files: " + std::string(strerror(errno)));
  }
  rlimit cores_limit{};
  getrlimit(RLIMIT_CORE, &cores_limit);
  cores_limit.rlim_cur = cores_limit.rlim_max;
  setrlimit(RLIMIT_CORE, &cores_limit);
  // As execvp finds it.
  std::string path = command[0];
  if (path.find('/') == std::string::npos) {
    const char* search = getenv("PATH");
    const std::string folders = search != nullptr ? search : "/bin:/usr/bin";
    path.clear();
    for (size_t start = 0; start <= folders.size();) {
      size_t end = folders.find(':', start);
      end = end == std::string::npos ? folders.size() : end;
      const std::string candidate =
          (end > start ? folders.substr(start, end - start) : ".") + "/" + command[0];
      if (access(candidate.c_str(), X_OK) == 0) {
        path = candidate;
        break;
      }
      start = end + 1;
    }
    if (path.empty()) {
      give_up(std::string("!") + strerror(ENOENT));
    }
  }
  const planned_exec plan = plan_exec(path, path, "", "", command[0], with, cpu);
  if (!plan.emulated) {
    give_up(std::string("!") +
            (access(path.c_str(), X_OK) != 0 ? strerror(errno) : "not an x86 program"));
  }
  char space[CMSG_SPACE(sizeof(int))] = {};
  // With the program the emulator is to run, which the tracer keeps.
  // ... and the folder's path as the command's processes name it.
  std::string said = plan.program;
  said.push_back('\0');
  said += cores;
  iovec one = {said.data(), said.size()};
  msghdr message{};
  message.msg_iov = &one;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &folder, sizeof folder);
  if (sendmsg(socket, &message, 0) != static_cast<ssize_t>(said.size())) {
    give_up("cannot pass the folder of the emulator's core files on");
  }
  close(folder);
  close(socket);
  std::vector<std::string> arguments = plan.leading;
  arguments.insert(arguments.end(), command.begin() + 1, command.end());
  std::vector<char*> pointers;
  pointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) {
    pointers.push_back(argument.data());
  }
  pointers.push_back(nullptr);
  // The programs it runs have no more privilege than their emulator (a
  // setuid program runs as the user), and the filter needs that.
  prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  raise(SIGSTOP);  // until the tracer has seized it
  const std::vector<sock_filter> code = filter_program();
  const sock_fprog filter = {static_cast<unsigned short>(code.size()),
                             const_cast<sock_filter*>(code.data())};
  if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) != 0) {
    give_up("cannot install the filter of system calls: " + std::string(strerror(errno)));
  }
  execv(pointers[0], pointers.data());
  give_up("cannot start the emulator " + plan.leading[0] + ": " + strerror(errno));
  _exit(126);
}

int received_folder(int socket, std::string& program, std::string& cores_path) {
  char space[CMSG_SPACE(sizeof(int))] = {};
  char named[2 * PATH_MAX + 2];
  iovec one = {named, sizeof named};
  msghdr message{};
  message.msg_iov = &one;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  const ssize_t got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  if (got <= 0) {
    return -1;
  }
  program.assign(named, strnlen(named, static_cast<size_t>(got)));
  cores_path.assign(program.size() < static_cast<size_t>(got) ? named + program.size() + 1 : "",
                    program.size() < static_cast<size_t>(got)
                        ? static_cast<size_t>(got) - program.size() - 1
                        : 0);
  const cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr || header->cmsg_type != SCM_RIGHTS) {
    return -1;
  }
  int folder = -1;
  memcpy(&folder, CMSG_DATA(header), sizeof folder);
  return folder;
}

}  // namespace

bool run_emulated(const std::vector<std::string>& command, const emulators& with,
                  const std::string& cpu, const std::vector<std::string>& writable,
                  run_report& report, std::string& error) {
  report = run_report();
  report.command = command;
  report.emulated = true;
  if (command.empty()) {
    error = "--as needs a command after --";
    return false;
  }
  int report_pipe[2];
  int sockets[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
    error = std::string("cannot make a socket pair: ") + strerror(errno);
    close(report_pipe[0]);
    close(report_pipe[1]);
    return false;
  }
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start the command: ") + strerror(errno);
    return false;
  }
  if (child == 0) {
    close(report_pipe[0]);
    close(sockets[0]);
    start_command(command, with, cpu, writable, report_pipe[1], sockets[1]);
  }
  close(report_pipe[1]);
  close(sockets[1]);
  std::string program;
  std::string cores_path;
  const int cores = received_folder(sockets[0], program, cores_path);
  close(sockets[0]);
  int status = 0;
  const auto child_said = [&]() {
    std::string said;
    char chunk[512];
    ssize_t got = 0;
    while ((got = read(report_pipe[0], chunk, sizeof chunk)) > 0) {
      said.append(chunk, static_cast<size_t>(got));
    }
    close(report_pipe[0]);
    return said;
  };
  if (cores < 0 || waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status)) {
    if (cores >= 0) {
      close(cores);
    } else {
      waitpid(child, &status, 0);
    }
    const std::string said = child_said();
    if (!said.empty() && said[0] == '!') {
      report.started = false;
      report.start_error = said.substr(1);
      return true;
    }
    error = said.empty() ? "the command could not be started" : said;
    return false;
  }
  if (ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void*>(uintptr_t{trace_options})) !=
      0) {
    error = std::string("cannot trace the command: ") + strerror(errno) +
            " (a container may forbid ptrace: run it with CAP_SYS_PTRACE, or seccomp allowing it)";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(cores);
    close(report_pipe[0]);
    return false;
  }
  pass_signals_to(child);
  kill(child, SIGCONT);
  emulated_run run(with, cpu, cores, cores_path, report);
  run.follow(child, program);
  stop_passing_signals();
  const std::string said = child_said();
  close(cores);
  if (!said.empty()) {
    error = said[0] == '!' ? said.substr(1) : said;
    return false;
  }
  report.started = true;
  if (report.exited && report.status == 127 && !report.executed.empty()) {
    for (const marked_file& marked : marked_files(report.executed)) {
      report.marked_files.emplace_back(marked.path, marked.level);
    }
  }
  return true;
}
