// --output FILE: what avx_explain prints goes to a new file in FILE's
// folder whose name begins with a dot (which node_exporter, NFD and other
// readers of a folder pass over), is flushed to disk, given mode 0644 and
// renamed over FILE: a reader sees the old file or the new one, never a
// part. One file per platform: output_file_posix.cpp, output_file_windows.cpp.
#pragma once

#include <cstdio>
#include <string>

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  // Removes the new file where it was never put in place.
  ~output_file();
  // false, with error set, where the folder takes no new file.
  bool open(const std::string& path, std::string& error);
  FILE* stream() const { return stream_; }
  // Flushes, syncs and renames; false, with error set, where any of it
  // fails (and then nothing is left behind).
  bool commit(std::string& error);

 private:
  std::string path_;
  std::string temporary_;
  FILE* stream_ = nullptr;
};
