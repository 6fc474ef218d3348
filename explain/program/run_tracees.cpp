/*
 * Keeps a tracer and the program it runs behaving as one job in the eyes of a shell or supervisor.
 * Between pass_signals_to and stop_passing_signals, handlers forward signals to the process in
 * program_pid, which they share. A tracer's loop takes each wait status from next_event, adds new
 * processes through note_new_tracee, and gives the program's final status to record_end.
 */
#include "run_tracees.h"

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "cpu/baseline_build.h"

namespace {

pid_t program_pid = 0;

// A supervisor's SIGTERM or SIGHUP is the program's to answer.
void pass_on(int signal_number) {
  // kill with pid 0 would signal the tracer's own process group.
  if (program_pid > 0) {
    kill(program_pid, signal_number);
  }
}

// The terminal's SIGINT and SIGQUIT (the kernel's) reach the program too;
// one a process sent the tracer alone is passed on.
void pass_on_sent(int signal_number, siginfo_t* info, void*) {
  // si_code is 0 for kill and negative for tgkill or sigqueue, but positive for the terminal's
  // Ctrl-C, which would reach the program twice if forwarded.
  if (info->si_code <= 0) {
    pass_on(signal_number);
  }
}

}  // namespace

void pass_signals_to(pid_t program) {
  // Set before the handlers are installed, so that the first signal they catch already has a
  // target.
  program_pid = program;
  for (const int signal_number : {SIGINT, SIGQUIT}) {
    struct sigaction passing {};
    struct sigaction before {};
    sigaction(signal_number, nullptr, &before);
    // Ignored from the start (a shell's background job), as the program does.
    if (before.sa_handler != SIG_IGN) {
      passing.sa_sigaction = pass_on_sent;
      passing.sa_flags = SA_SIGINFO | SA_RESTART;
      sigemptyset(&passing.sa_mask);
      sigaction(signal_number, &passing, nullptr);
    }
  }
  for (const int signal_number : job_control_signals) {
    signal(signal_number, SIG_IGN);
  }
  signal(SIGTERM, pass_on);
  signal(SIGHUP, pass_on);
}

void stop_passing_signals() {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    signal(signal_number, SIG_DFL);
  }
  for (const int signal_number : job_control_signals) {
    signal(signal_number, SIG_DFL);
  }
  program_pid = 0;
}

bool is_stop_signal(int signal_number) {
  return signal_number == SIGSTOP || signal_number == SIGTSTP || signal_number == SIGTTIN ||
         signal_number == SIGTTOU;
}

// Falls back to the thread's own id where its status cannot be opened or has no Tgid line.
pid_t thread_group_of(pid_t thread) {
  pid_t group = thread;
  FILE* status = fopen(("/proc/" + std::to_string(thread) + "/status").c_str(), "re");
  if (status == nullptr) {
    return group;
  }
  char line[256];
  while (fgets(line, sizeof line, status) != nullptr) {
    if (strncmp(line, "Tgid:", 5) == 0) {
      group = static_cast<pid_t>(atoi(line + 5));
      break;
    }
  }
  fclose(status);
  return group;
}

bool in_terminal_foreground() {
  const int standard[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  // One descriptor is enough: with output piped away, standard input may still be the terminal.
  return std::any_of(std::begin(standard), std::end(standard), [](int descriptor) {
    return isatty(descriptor) != 0 && tcgetpgrp(descriptor) == getpgrp();
  });
}

void stopped_with_program(pid_t program, int signal_number) {
  struct sigaction own {};
  struct sigaction before {};
  own.sa_handler = SIG_DFL;
  sigemptyset(&own.sa_mask);
  // pass_signals_to left the job control signals ignored, and an ignored signal would not stop the
  // tracer. raise returns once the tracer is continued, and the earlier disposition is then put
  // back.
  sigaction(signal_number, &own, &before);
  raise(signal_number);
  sigaction(signal_number, &before, nullptr);
  // The shell continues a whole process group, so a program that moved to its own group needs a
  // SIGCONT of its own.
  if (getpgid(program) != getpgrp()) {
    kill(program, SIGCONT);
  }
}

std::string signal_name(int signal_number) {
  const char* abbreviation = signal_number > 0 ? sigabbrev_np(signal_number) : nullptr;
  return abbreviation != nullptr ? std::string("SIG") + abbreviation : std::string();
}

// Expects the status of an end, not of a stop. Exit code 3 gives status 3 and signal 0; death by
// SIGILL, number 4, gives 132.
void record_end(int status, run_report& report) {
  report.exited = WIFEXITED(status);
  report.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  report.signal_name = signal_name(report.signal);
  report.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

pid_t next_event(int& status) {
  while (true) {
    // __WALL also waits for threads and other clone children. EINTR only means a handler ran, so
    // the wait is repeated.
    const pid_t which = waitpid(-1, &status, __WALL);
    if (which >= 0 || errno != EINTR) {
      return which;
    }
  }
}

void note_new_tracee(pid_t stopped, int event, std::set<pid_t>& traced) {
  unsigned long born = 0;
  // The event message of these three is the new process's or thread's id. Inserting an id that is
  // already there changes nothing.
  if ((event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) &&
      ptrace(PTRACE_GETEVENTMSG, stopped, nullptr, &born) == 0 && born != 0) {
    traced.insert(static_cast<pid_t>(born));
  }
}
