// --binary and --run: reading an x86 ELF file's code and running a program
// to see what kills it. One implementation with Zydis and elfutils
// (program_analysis.cpp and its parts), one for builds without them
// (program_analysis_none.cpp), which says so.
#pragma once

#include <string>
#include <vector>

#include "program_report.h"

// Whether this build can do either.
bool program_analysis_available();

// false, with error set ("not an ELF file", "truncated"), for a file that is
// no x86 ELF file or cannot be read.
bool analyse_binary(const std::string& path, binary_report& report, std::string& error);

// Runs command with its own standard streams under ptrace, following its
// threads, forks and execs, and passes every signal on; the report says how
// it ended. false, with error set, where it could not be traced at all.
bool run_and_watch(const std::vector<std::string>& command, run_report& report, std::string& error);
