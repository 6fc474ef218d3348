// The loader's refusal of a program (glibc exits with 127): which of the
// program and the libraries it needs carry an x86 ISA marker above what
// this machine allows, found as the loader finds them.
#include "loader_search.h"

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "cpu/baseline_build.h"
#include "elf_file.h"
#include "file_mapping.h"
#include "program_readers.h"

namespace {

std::vector<std::string> split_paths(const char* paths) {
  std::vector<std::string> found;
  const std::string all = paths != nullptr ? paths : "";
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) {
      end = all.size();
    }
    if (end > start) {
      found.push_back(all.substr(start, end - start));
    }
    start = end + 1;
  }
  return found;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// A FIFO, a socket or a device is passed over: the loader would block on a
// FIFO, and opening a device may do more than read it.
bool readable(const std::string& path) {
  std::string error;
  const int descriptor = open_regular_file(path, error);
  if (descriptor < 0) {
    return false;
  }
  close(descriptor);
  return true;
}

// Where the loader would find a library the program names.
std::string find_library(const std::string& name, const elf_program& by,
                         const std::string& by_path) {
  if (name.find('/') != std::string::npos) {
    return name;
  }
  for (const std::string& folder : library_folders(by, by_path)) {
    std::string candidate = folder;
    candidate += '/';
    candidate += name;
    if (readable(candidate)) {
      return candidate;
    }
  }
  return "";
}

}  // namespace

std::vector<std::string> library_folders(const elf_program& by, const std::string& by_path) {
  std::vector<std::string> folders;
  for (std::string folder : by.search_paths) {
    const size_t origin = folder.find("$ORIGIN");
    if (origin != std::string::npos) {
      folder.replace(origin, 7, folder_of(by_path));
    }
    folders.push_back(folder);
  }
  for (const std::string& folder : split_paths(getenv("LD_LIBRARY_PATH"))) {
    folders.push_back(folder);
  }
  const std::vector<std::string> system =
      by.is_64_bit ? std::vector<std::string>{"/lib/x86_64-linux-gnu",
                                              "/usr/lib/x86_64-linux-gnu",
                                              "/lib64",
                                              "/usr/lib64",
                                              "/lib",
                                              "/usr/lib"}
                   : std::vector<std::string>{"/lib/i386-linux-gnu",
                                              "/usr/lib/i386-linux-gnu",
                                              "/lib32",
                                              "/usr/lib32",
                                              "/lib",
                                              "/usr/lib"};
  folders.insert(folders.end(), system.begin(), system.end());
  return folders;
}

std::vector<marked_file> marked_files(const std::string& program) {
  std::vector<marked_file> marked;
  std::vector<std::string> pending = {program};
  std::set<std::string> seen;
  while (!pending.empty() && seen.size() < 512) {
    const std::string path = pending.back();
    pending.pop_back();
    if (path.empty() || !seen.insert(path).second) {
      continue;
    }
    file_mapping file;
    elf_program elf;
    std::string error;
    if (!file.map(path, error) || !read_elf_image(file.data(), file.size(), elf, error)) {
      continue;
    }
    if (elf.isa_needed > 0) {
      marked.push_back({path, elf.isa_needed});
    }
    for (const std::string& library : elf.needed) {
      pending.push_back(find_library(library, elf, path));
    }
  }
  return marked;
}
