// The readers of programs, as the rest of avx_explain sees them: --binary
// reads an x86 ELF file's code, --run runs a program to see what kills it.
// One implementation with Zydis and elfutils (binary_reader.cpp and
// run_tracer.cpp, with the files of this folder they use), one for builds
// without them (program_readers_none.cpp), which says so.
#pragma once

#include <string>
#include <vector>

#include "emulator_model.h"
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

// --as: the emulators and the model for a target's features (false, with
// error set, where the emulators are missing or refuse to be asked).
bool model_of(const bool (&features)[avx_report::feature_count], bool named_processor, bool amd,
              emulators& with, emulated_model& model, std::string& error);
// Runs command, and every program it starts, on the emulated model cpu in
// a sandbox where only its working folder and the writable folders are
// written; the report names each process SIGILL ended. false, with error
// set, where it could not be run at all.
bool run_emulated(const std::vector<std::string>& command, const emulators& with,
                  const std::string& cpu, const std::vector<std::string>& writable,
                  run_report& report, std::string& error);
