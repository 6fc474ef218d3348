// What a program's exec becomes under --as: the emulator of the program's
// class (64- or 32-bit) running it on the model, with the arguments and the
// argv[0] the kernel would have given it (for a #! script, its interpreter's
// as the kernel makes them).
#pragma once

#include <string>
#include <vector>

#include "emulator_model.h"

struct planned_exec {
  // false: the exec goes on as it is, for the kernel to answer (a file that
  // is missing, not executable, or no x86 program).
  bool emulated = false;
  // What goes before the exec's own arguments after its argv[0]: the
  // emulator, its options and the program (for a script, its interpreter,
  // the interpreter's argument and the script).
  std::vector<std::string> leading;
  std::string program;  // the x86 program the emulator runs
  // "setuid root", "setgid shadow", "file capabilities": a privilege the
  // program does not get under the emulator.
  std::string privilege;
  std::string owner;  // "root", the owner's or group's name
  // The program's dynamic symbols import ptrace, which the emulator refuses
  // to the programs it runs (ENOSYS): a debugger or tracer cannot work.
  bool uses_ptrace = false;
};

// path as the exec names it, readable as seen from here (another process's
// file through /proc/PID/root); root and cwd the prefixes that make the
// process's own paths readable here ("/proc/PID/root", "/proc/PID/cwd"; ""
// in the process itself); argv0 as the exec gives it.
planned_exec plan_exec(const std::string& path, const std::string& readable,
                       const std::string& root, const std::string& cwd, const std::string& argv0,
                       const emulators& with, const std::string& cpu);
