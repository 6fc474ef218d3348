// The kind is read by name first, then the file is opened without blocking
// and checked to be the one whose kind was read: a file swapped for a FIFO
// between the two is caught by the second look, and the open cannot wait
// for a writer.
#include "file_mapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cpu/baseline_build.h"

const char* const file_changed_while_read =
    "changed while it was read: it is shorter than when it was opened, or part of it could not "
    "be read";

namespace {

// Why a file of this kind is not read, or nullptr for a regular file.
const char* refusal(mode_t mode) {
  if (S_ISREG(mode)) {
    return nullptr;
  }
  if (S_ISDIR(mode)) {
    return "a directory, not a file";
  }
  if (S_ISFIFO(mode)) {
    return "a FIFO or pipe, not a regular file (a shell's <(...) is one): give a regular file";
  }
  if (S_ISSOCK(mode)) {
    return "a socket, not a regular file: give a regular file";
  }
  if (S_ISCHR(mode)) {
    return "a character device, not a regular file: give a regular file";
  }
  if (S_ISBLK(mode)) {
    return "a block device, not a regular file: give a regular file";
  }
  return "not a regular file: give a regular file";
}

}  // namespace

file_mapping::~file_mapping() {
  if (data_ != nullptr) {
    munmap(data_, size_);
  }
}

int open_regular_file(const std::string& path, std::string& error) {
  struct stat by_name {};
  if (stat(path.c_str(), &by_name) != 0) {
    error = strerror(errno);
    return -1;
  }
  if (const char* why = refusal(by_name.st_mode)) {
    error = why;
    return -1;
  }
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) {
    error = strerror(errno);
    return -1;
  }
  struct stat opened {};
  const char* why = nullptr;
  if (fstat(descriptor, &opened) != 0) {
    why = strerror(errno);
  } else if ((why = refusal(opened.st_mode)) == nullptr &&
             (opened.st_dev != by_name.st_dev || opened.st_ino != by_name.st_ino)) {
    why = "replaced while it was opened";
  }
  if (why != nullptr) {
    error = why;
    close(descriptor);
    return -1;
  }
  return descriptor;
}

bool file_mapping::map(const std::string& path, std::string& error) {
  const int descriptor = open_regular_file(path, error);
  if (descriptor < 0) {
    return false;
  }
  struct stat opened {};
  if (fstat(descriptor, &opened) != 0) {
    error = strerror(errno);
    close(descriptor);
    return false;
  }
  if (opened.st_size == 0) {
    error = "empty";
    close(descriptor);
    return false;
  }
  void* mapping = mmap(nullptr, static_cast<size_t>(opened.st_size), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE, descriptor, 0);
  const int mapping_error = errno;
  close(descriptor);
  if (mapping == MAP_FAILED) {
    error = strerror(mapping_error);
    return false;
  }
  data_ = static_cast<uint8_t*>(mapping);
  size_ = static_cast<size_t>(opened.st_size);
  return true;
}
