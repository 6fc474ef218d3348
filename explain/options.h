// avx_explain's command line.
//   avx_explain [--json | --all] [--require NEED] [--output FILE]
//   avx_explain --binary FILE [--json] [--output FILE]
//   avx_explain --run [--json] [--output FILE] -- PROGRAM [ARGUMENT...]
//   avx_explain --list | --help | --version
#pragma once

#include <string>
#include <vector>

#include "need.h"

enum class explain_mode { machine, binary, run, list, help, version };

struct options {
  explain_mode mode = explain_mode::machine;
  bool json = false;
  bool all = false;
  need asked = default_need();
  std::string binary;                // --binary's file
  std::vector<std::string> command;  // --run's program and its arguments
  std::string output;                // --output's file, "" for standard output
};

// false, with error set, for a command line avx_explain cannot take.
bool parse_options(int argc, char** argv, options& parsed, std::string& error);
