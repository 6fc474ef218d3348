// What the dynamic loader checks before a program runs: the x86 ISA marker
// of the program and of every library it needs.
#pragma once

#include <string>
#include <vector>

#include "elf_program.h"

struct marked_file {
  std::string path;
  int level;  // the highest level its marker names (1 for x86-64-baseline)
};

// The program and its libraries, found as the loader looks for them (its
// run paths, LD_LIBRARY_PATH, the system's folders), that carry a marker.
std::vector<marked_file> marked_files(const std::string& program);

// The folders, in order, where the loader looks for a library that by (the
// file at by_path) needs by name: by's run paths ($ORIGIN made by's folder),
// LD_LIBRARY_PATH, and the system's folders for by's class.
std::vector<std::string> library_folders(const elf_program& by, const std::string& by_path);
