// What --run's and --as's tracers share of following a program's
// processes: the program's signals passed on, its thread groups, its stops
// in a terminal, its new processes and threads.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <set>
#include <string>

#include "program_findings.h"

// The terminal's stop signals are the program's to act on: the tracer
// ignores them, and stops when the program has (stopped_with_program).
constexpr int job_control_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// While a program runs: the terminal's SIGINT and SIGQUIT reach it anyway
// and the tracer ignores them, but passes on those a process sent it alone;
// a supervisor's SIGTERM or SIGHUP is passed on to it, and the job control
// signals are ignored. Undone by stop_passing_signals.
void pass_signals_to(pid_t program);
void stop_passing_signals();

bool is_stop_signal(int signal_number);
// The thread's thread group (its process), from /proc.
pid_t thread_group_of(pid_t thread);
// The tracer is the job a terminal's shell waits for.
bool in_terminal_foreground();
// Stops the tracer with the signal that stopped the program, so that its
// shell says so and takes the terminal back; once continued (fg, bg),
// continues the program too where the shell's SIGCONT did not reach it.
void stopped_with_program(pid_t program, int signal_number);
// The next traced thread that stops or ends; -1 once none is left.
pid_t next_event(int& status);
// "SIGILL" for SIGILL, "" for a number that names no signal.
std::string signal_name(int signal_number);
// How the program's first process ended (waitpid's status), as a shell
// reports it: its status, or 128 + the number of the signal that ended it.
void record_end(int status, run_report& report);
// A fork's, vfork's or clone's new process or thread is traced from its
// start, before it has stopped for the first time.
void note_new_tracee(pid_t stopped, int event, std::set<pid_t>& traced);
