// --output FILE: where what avx_explain prints goes instead of standard
// output.
// - A regular file (or nothing yet, or a symlink, which is replaced) is
//   replaced whole: a new file beside it whose name begins with a dot
//   (which node_exporter, NFD and other readers of a folder pass over) is
//   written, synced, given mode 0644 and renamed over it, so that a reader
//   sees the old file or the new one, never a part. No program avx_explain
//   starts inherits it.
// - A device or a FIFO (a named pipe) is written to as it is.
// On POSIX, what is printed is held in memory until commit, so that no
// file of the output exists while --run's program runs; the folder is
// opened once and worked in relative to it, and one that another user
// could swap the result in (writable by a group or by all without the
// sticky bit, or owned by someone other than the invoking user or root)
// is refused; and a path that names one of the process's descriptors
// (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a symlink that comes to
// one) is written through that descriptor, so that a journal's or a CI
// runner's socket works.
// One file per platform: output_file_posix.cpp, output_file_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

class output_file {
 public:
  output_file() = default;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file();
  // false, with error set, where the path cannot take the output (or must
  // not: a folder others can write to, a socket, a folder at the path).
  bool open(const std::string& path, std::string& error);
  FILE* stream() const { return stream_; }
  // Writes what the stream holds where it goes; false, with error set,
  // where any of it fails (and then nothing is left behind, and a file
  // that was there is kept as it was).
  bool commit(std::string& error);

 private:
  bool write_out(std::string& error);

  std::string path_;
  FILE* stream_ = nullptr;  // in memory until commit
  char* held_ = nullptr;    // what the stream holds
  size_t held_size_ = 0;
  // Where it goes: a descriptor of its own to write to as it is, or the
  // folder a file named name_ is replaced in.
  int direct_ = -1;
  int folder_ = -1;
  std::string name_;
};
