// What avx_explain found of a program: the code a file holds (--binary),
// and how a program it ran ended (--run). The model the text and the JSON
// print, whichever build made it (one without a disassembler makes none).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "avx_report/cpu/x86_features.h"

struct feature_use {
  uint64_t instructions = 0;
  size_t function_count = 0;           // functions holding them ("unknown" counts as one)
  std::vector<std::string> functions;  // their names, at most a few thousand
};

struct binary_report {
  std::string path;
  bool is_64_bit = true;
  // The highest level of its x86 ISA marker (x86-64-v1 for a baseline
  // one), 0 without one.
  int isa_needed = 0;
  bool stripped = false;  // no symbol table beyond the dynamic one
  uint64_t instructions = 0;
  uint64_t undecodable_bytes = 0;
  uint64_t code_bytes = 0;
  feature_use uses[avx_report::feature_count];
  // Extensions the table has no row for (Zydis's names), and privileged
  // instructions, which only the kernel runs.
  std::vector<std::pair<std::string, uint64_t>> other_extensions;
  uint64_t privileged_instructions = 0;
};

struct faulting_instruction {
  uint64_t address = 0;
  std::string bytes;     // "c5 fd fe c1"
  std::string mnemonic;  // Intel syntax, "vpaddd ymm0, ymm0, ymm1"; "" where undecodable
  std::vector<int> features;
  std::string other_extension;  // an extension the table has no row for
  // What it is: "extension" (needs features), "deliberate-trap" (ud2 and
  // the like), "undefined" (no extension defines it), "unknown" (its bytes
  // could not be read).
  std::string kind;
  std::string file;  // the file it was mapped from, and where in it
  uint64_t offset = 0;
  std::string function;
  std::string line;  // "demo.c:12" where debug information has it
};

// A program the run executed whose privilege the tracer took away: the
// kernel runs a setuid, setgid or file-capability program traced by a
// user who could not trace it privileged without that privilege.
struct unprivileged_program {
  std::string path;
  std::string privilege;  // "setuid root", "setgid shadow", "file capabilities"
  std::string ran_as;     // "uid 1000", "gid 1000", "no capabilities"
  uint64_t times = 0;     // how often it was executed so
};

// A process of --as that a signal ended which dumps core, as the core the
// emulator wrote of it shows it: SIGILL above all, the instruction the
// emulated processor refused.
struct process_death {
  std::vector<std::string> command;
  int pid = 0;
  int signal = 0;
  std::string signal_name;  // "SIGILL"
  // "extension" (an instruction of features the target lacks),
  // "deliberate-trap", "undefined", "sent" (a process sent the signal: the
  // instruction there is one the target has), or "unknown" where the core
  // could not be read; as faulting_instruction's kind, beside "sent".
  faulting_instruction instruction;
  // The functions of the calls that led there, innermost first, as the
  // symbol tables name them (the first is the instruction's own).
  std::vector<std::string> backtrace;
};

struct run_report {
  std::vector<std::string> command;
  bool started = false;      // the program's file could be executed at all
  std::string start_error;   // why not
  bool exited = false;       // with a status, rather than by a signal
  int status = 0;            // its exit status, or 128 + the signal's number
  int signal = 0;            // the signal that ended it, 0 for none
  std::string signal_name;   // "SIGILL", "" for none
  bool sigill_seen = false;  // an illegal-instruction fault ended it
  bool sigill_sent = false;  // a SIGILL sent by a process ended it
  faulting_instruction instruction;
  int thread_id = 0;      // the thread that faulted, where another than the first
  bool in_child = false;  // ... in a process the program started, not in itself
  // Where it ended with status 127, which the loader's refusal gives: the
  // program and its libraries that carry an x86 ISA marker, with its level.
  std::vector<std::pair<std::string, int>> marked_files;
  // The loader's refusal: the files whose marker this machine does not
  // meet, and the level they need.
  bool loader_refused = false;
  int isa_needed = 0;
  std::vector<std::string> refused_files;
  std::vector<int> missing;  // what this machine lacks for it
  std::vector<unprivileged_program> unprivileged;
  // --as: each process that died, in the order they died; and the programs
  // that use ptrace, which the emulator does not give the programs it runs.
  bool emulated = false;
  std::string executed;  // the program the command's first process ran last
  std::vector<process_death> deaths;
  std::vector<std::string> tracers;
};
