// The core file the emulator writes of a guest process that a signal ended:
// the signal, the instruction at the thread's address with what it needs,
// its file and place, and the calls that led there.
#pragma once

#include <string>

#include "program_findings.h"

// Fills death's signal, instruction and backtrace (the command and pid are
// the caller's); executable is the program the process ran, which the
// core's own mappings do not name. false where the core cannot be read.
bool read_guest_core(const std::string& core, const std::string& executable, process_death& death);
