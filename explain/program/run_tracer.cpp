// --run on Linux: the program started under ptrace (PTRACE_SEIZE, so that
// group stops are seen and let be), its threads, forks and execs followed,
// every signal passed on. Only signals and process events stop it; no
// system call is traced. A SIGILL the processor raised is recorded where it
// stops the thread, before it is delivered: the instruction, its bytes, the
// file and function it is in. Whether it killed the program shows when the
// program ends; one the program handles itself is its own business.
// Should avx_explain itself be killed, every process it traces is killed
// with it (PTRACE_O_EXITKILL) rather than left to run untraced; those still
// running when the program ends are let go first, as they would have run
// on. When the program stops itself in a terminal's foreground, avx_explain
// stops too, so that the shell regains control as it would.
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <set>

#include "cpu/baseline_build.h"
#include "elf_file.h"
#include "loader_search.h"
#include "program_readers.h"
#include "run_privilege.h"
#include "run_tracees.h"
#include "symbol_places.h"
#include "x86_instruction.h"

namespace {

// Calls seen for each line of a small text file, without its newline.
template <typename each_line>
void read_lines(const std::string& path, each_line seen) {
  FILE* file = fopen(path.c_str(), "re");
  if (file == nullptr) {
    return;
  }
  char line[8192];
  while (fgets(line, sizeof line, file) != nullptr) {
    line[strcspn(line, "\n")] = '\0';
    if (!seen(line)) {
      break;
    }
  }
  fclose(file);
}

// The mapping an address falls in: its file and the offset there.
bool mapping_of(pid_t pid, uint64_t address, std::string& file, uint64_t& offset) {
  bool found = false;
  read_lines("/proc/" + std::to_string(pid) + "/maps", [&](const char* line) {
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t file_offset = 0;
    char permissions[8] = {};
    int path_at = 0;
    if (sscanf(line, "%" SCNx64 "-%" SCNx64 " %7s %" SCNx64 " %*s %*s %n", &start, &end,
               permissions, &file_offset, &path_at) < 4) {
      return true;
    }
    if (address >= start && address < end) {
      file = path_at > 0 && static_cast<size_t>(path_at) < strlen(line) ? line + path_at : "";
      offset = address - start + file_offset;
      found = true;
      return false;
    }
    return true;
  });
  return found;
}

// The function and the source line of an address in a live process, from
// its files' symbols and debug information.
void symbolize(pid_t pid, uint64_t address, faulting_instruction& instruction) {
  static const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo,
                                           nullptr, nullptr};
  Dwfl* dwfl = dwfl_begin(&callbacks);
  if (dwfl == nullptr) {
    return;
  }
  if (dwfl_linux_proc_report(dwfl, pid) == 0 && dwfl_report_end(dwfl, nullptr, nullptr) == 0) {
    place_of(dwfl, address, instruction.function, instruction.line);
  }
  dwfl_end(dwfl);
}

bool read_memory(pid_t pid, uint64_t address, uint8_t* bytes, size_t size, size_t& got) {
  const int memory = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) {
    return false;
  }
  const ssize_t read_count = pread(memory, bytes, size, static_cast<off_t>(address));
  close(memory);
  got = read_count > 0 ? static_cast<size_t>(read_count) : 0;
  return got > 0;
}

// What the thread stopped at, as the processor raised it.
faulting_instruction capture(pid_t thread, uint64_t address) {
  faulting_instruction instruction;
  instruction.address = address;
  bool long_mode = true;
  user_regs_struct registers{};
  if (ptrace(PTRACE_GETREGS, thread, nullptr, &registers) == 0) {
    // A 32-bit program runs with the compatibility-mode code segment.
    long_mode = registers.cs != 0x23;
  }
  uint8_t bytes[16];
  size_t got = 0;
  if (!read_memory(thread, address, bytes, sizeof bytes, got)) {
    instruction.kind = "unknown";
  } else {
    describe_instruction(bytes, got, long_mode, instruction);
  }
  mapping_of(thread, address, instruction.file, instruction.offset);
  symbolize(thread, address, instruction);
  return instruction;
}

struct fault_record {
  bool held = false;
  int thread_group = 0;
  int thread = 0;
  faulting_instruction instruction;
  bool sent = false;
};

constexpr unsigned trace_options = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE |
                                   PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL;

bool record_unprivileged(pid_t pid, std::vector<unprivileged_program>& seen) {
  unprivileged_program found;
  if (!lost_privilege(pid, found)) {
    return false;
  }
  for (unprivileged_program& each : seen) {
    if (each.path == found.path && each.privilege == found.privilege) {
      ++each.times;
      return true;
    }
  }
  found.times = 1;
  seen.push_back(found);
  return true;
}

// The processes still traced once the program has ended (its children that
// run on) are interrupted and let go, so that they run on untraced as they
// would have, and EXITKILL does not end them with avx_explain.
void let_go(std::set<pid_t>& traced) {
  for (const pid_t thread : traced) {
    ptrace(PTRACE_INTERRUPT, thread, nullptr, nullptr);
  }
  int status = 0;
  while (!traced.empty()) {
    const pid_t stopped = next_event(status);
    if (stopped < 0) {
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      traced.erase(stopped);
      continue;
    }
    if (!WIFSTOPPED(status)) {
      continue;
    }
    // A signal on its way is delivered as the process is let go; a stop of
    // a new child (a fork just before) or an event carries none.
    const int event = status >> 16;
    note_new_tracee(stopped, event, traced);
    const int pending = event == 0 ? WSTOPSIG(status) : 0;
    ptrace(PTRACE_DETACH, stopped, nullptr,
           reinterpret_cast<void*>(static_cast<uintptr_t>(pending)));
    traced.erase(stopped);
  }
}

}  // namespace

bool run_and_watch(const std::vector<std::string>& command, run_report& report,
                   std::string& error) {
  report = run_report();
  report.command = command;
  if (command.empty()) {
    error = "--run needs a program after --";
    return false;
  }
  // The child reports a failed exec through this pipe, closed on exec.
  int exec_result[2];
  if (pipe2(exec_result, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + strerror(errno);
    return false;
  }
  // Made before fork: the child only executes.
  std::vector<char*> arguments;
  arguments.reserve(command.size() + 1);
  for (const std::string& argument : command) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    error = std::string("cannot start the program: ") + strerror(errno);
    return false;
  }
  if (child == 0) {
    close(exec_result[0]);
    raise(SIGSTOP);  // until the tracer has seized it
    execvp(arguments[0], arguments.data());
    const int reason = errno;
    (void)!write(exec_result[1], &reason, sizeof reason);
    _exit(127);
  }
  close(exec_result[1]);
  int status = 0;
  if (waitpid(child, &status, WUNTRACED) != child || !WIFSTOPPED(status) ||
      ptrace(PTRACE_SEIZE, child, nullptr, reinterpret_cast<void*>(uintptr_t{trace_options})) !=
          0) {
    error = std::string("cannot trace the program: ") + strerror(errno) +
            " (a container may forbid ptrace: run it with CAP_SYS_PTRACE, or seccomp allowing it)";
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    close(exec_result[0]);
    return false;
  }
  pass_signals_to(child);
  kill(child, SIGCONT);

  fault_record last_fault;
  std::string executed;
  std::set<pid_t> traced = {child};
  while (true) {
    const pid_t stopped = next_event(status);
    if (stopped < 0) {
      break;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      traced.erase(stopped);
      const bool by_sigill = WIFSIGNALED(status) && WTERMSIG(status) == SIGILL;
      if (by_sigill && last_fault.held &&
          (last_fault.thread_group == stopped || stopped == child)) {
        report.sigill_seen = !last_fault.sent;
        report.sigill_sent = last_fault.sent;
        report.instruction = last_fault.instruction;
        report.thread_id = last_fault.thread != child ? last_fault.thread : 0;
        report.in_child = last_fault.thread_group != child;
      }
      if (stopped == child) {
        record_end(status, report);
        break;
      }
      continue;
    }
    if (!WIFSTOPPED(status)) {
      continue;
    }
    traced.insert(stopped);
    const int signal_number = WSTOPSIG(status);
    const int event = status >> 16;
    if (event == PTRACE_EVENT_STOP) {
      // A group stop (job control) is let be until SIGCONT; anything else
      // is a new tracee's first stop.
      const bool group_stop = is_stop_signal(signal_number);
      ptrace(group_stop ? PTRACE_LISTEN : PTRACE_CONT, stopped, nullptr, nullptr);
      // The stop before the exec is avx_explain's own, to seize the child.
      if (group_stop && stopped == child && !executed.empty() && in_terminal_foreground()) {
        stopped_with_program(child, signal_number);
      }
      continue;
    }
    if (event != 0) {
      note_new_tracee(stopped, event, traced);
      if (event == PTRACE_EVENT_EXEC) {
        record_unprivileged(stopped, report.unprivileged);
      }
      if (event == PTRACE_EVENT_EXEC && thread_group_of(stopped) == child) {
        char path[4096];
        const ssize_t length =
            readlink(("/proc/" + std::to_string(stopped) + "/exe").c_str(), path, sizeof path - 1);
        executed = length > 0 ? std::string(path, static_cast<size_t>(length)) : command[0];
      }
      ptrace(PTRACE_CONT, stopped, nullptr, nullptr);
      continue;
    }
    if (signal_number == SIGILL) {
      siginfo_t info{};
      if (ptrace(PTRACE_GETSIGINFO, stopped, nullptr, &info) == 0) {
        last_fault = fault_record();
        last_fault.held = true;
        last_fault.thread = stopped;
        last_fault.thread_group = thread_group_of(stopped);
        if (info.si_code > 0) {
          last_fault.instruction =
              capture(stopped, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(info.si_addr)));
        } else {
          last_fault.sent = true;
        }
      }
    }
    ptrace(PTRACE_CONT, stopped, nullptr,
           reinterpret_cast<void*>(static_cast<uintptr_t>(signal_number)));
  }
  traced.erase(child);
  let_go(traced);
  stop_passing_signals();

  int reason = 0;
  report.started =
      read(exec_result[0], &reason, sizeof reason) != static_cast<ssize_t>(sizeof reason);
  close(exec_result[0]);
  if (!report.started) {
    report.start_error = strerror(reason);
    return true;
  }
  if (report.exited && report.status == 127 && !executed.empty()) {
    for (const marked_file& file : marked_files(executed)) {
      report.marked_files.emplace_back(file.path, file.level);
    }
  }
  return true;
}
