// A file --binary or --run reads, mapped rather than read whole: only a
// regular file, refused by its name's kind before it is opened, so that a
// FIFO, a socket or a device never blocks the reader or wakes a driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file mapped for reading, unmapped when it goes.
class file_mapping {
 public:
  file_mapping() = default;
  file_mapping(const file_mapping&) = delete;
  file_mapping& operator=(const file_mapping&) = delete;
  ~file_mapping();
  // false, with error set ("No such file or directory", "a directory, not a
  // file", "a FIFO ..."), when it cannot be.
  bool map(const std::string& path, std::string& error);
  // Private and writable: libelf may adjust what it reads in place; the
  // file is never written. Reads of it belong in run_guarded
  // (file_mapping_guard.h), for the file may shrink under them.
  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Opens a regular file for reading (close on exec), or gives -1 with error
// set: a FIFO, a socket or a device is refused by its name's kind before
// it is opened, and the file opened must be the one whose kind was read.
int open_regular_file(const std::string& path, std::string& error);

// What a read that found part of the file gone says, after the path.
extern const char* const file_changed_while_read;
