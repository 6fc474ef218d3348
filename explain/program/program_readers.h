// The readers of programs, as the rest of avx_explain sees them: --binary
// reads an x86 ELF file's code, --run runs a program to see what kills it.
// One implementation with Zydis and elfutils (binary_reader.cpp and
// run_tracer.cpp, with the files of this folder they use), one for builds
// without them (program_readers_none.cpp), which says so.
#pragma once

#include <string>
#include <vector>

#include "program_findings.h"

// Whether this build can do either.
bool program_readers_available();

// false, with error set ("not an ELF file", "truncated"), for a file that is
// no x86 ELF file or cannot be read.
bool analyse_binary(const std::string& path, binary_report& report, std::string& error);

// Runs command with its own standard streams under ptrace, following its
// threads, forks and execs, and passes every signal on; the report says how
// it ended. false, with error set, where it could not be traced at all.
bool run_and_watch(const std::vector<std::string>& command, run_report& report, std::string& error);
