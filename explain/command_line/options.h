// avx_explain's command line.
//   avx_explain [--format FORMAT | --json | --all] [--expiry DURATION] [--require NEED]
//               [--output FILE]
//   avx_explain --binary FILE [--json] [--output FILE]
//   avx_explain --run [--json] [--output FILE] -- PROGRAM [ARGUMENT...]
//   avx_explain --as TARGET [--writable DIR]... [--json] [--output FILE] -- COMMAND [ARGUMENT...]
//   avx_explain --list | --help | --version
#pragma once

#include <string>
#include <vector>

#include "explain/judgement/requirement.h"

enum class explain_mode { machine, binary, run, as, list, help, version };

// What the answer is printed as: for people, for programs, and for where
// operators look (node_exporter's textfile collector, node-feature-
// discovery's local source, a shell's or a CI job's environment).
enum class output_format { text, json, prometheus, nfd, env };

// How long node-feature-discovery keeps the labels of a file it has not seen
// rewritten, unless --expiry says otherwise: three days, so that a daily
// run that misses a day or two does not drop them.
constexpr long default_expiry_seconds = 3 * 24 * 3600;

struct options {
  explain_mode mode = explain_mode::machine;
  output_format format = output_format::text;
  bool all = false;
  long expiry_seconds = default_expiry_seconds;  // --format nfd's labels' lifetime
  need asked = default_need();
  std::string binary;                 // --binary's file
  std::vector<std::string> command;   // --run's or --as's program and its arguments
  std::string target;                 // --as's level or processor
  std::vector<std::string> writable;  // --as's folders written beside the working folder
  std::string output;                 // --output's file, "" for standard output
};

// false, with error set, for a command line avx_explain cannot take.
bool parse_options(int argc, char** argv, options& parsed, std::string& error);

// A duration as people write it: a whole number with s, m, h or d ("72h",
// "3d", "90m"); false for anything else, or for none at all.
bool parse_duration(const std::string& text, long& seconds);
