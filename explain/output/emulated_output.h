// What --as says of a command run as another processor: as text (on
// standard error, within 80 columns, each line beginning "avx_explain: ")
// and as JSON, each death in the order it happened.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "explain/judgement/target.h"
#include "explain/program/program_findings.h"

struct emulated_answer {
  target as;
  std::vector<int> not_emulated;  // features of the target the emulator leaves out
  run_report run;
  int level = 0;  // the highest level the target meets
};

void print_emulated_text(FILE* out, const emulated_answer& answer);
std::string emulated_json(const emulated_answer& answer);
