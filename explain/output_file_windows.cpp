// Windows: a new file beside the target, flushed, then moved over it.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/baseline_build.h"
#include "output_file.h"

namespace {

// Either slash ends the folder. The process id keeps two running processes apart: for process
// 4321, "out/a.txt" becomes "out/.a.txt.4321".
std::string temporary_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(GetCurrentProcessId());
}

}  // namespace

output_file::~output_file() {
  if (stream_ != nullptr) {
    fclose(stream_);
    DeleteFileA(temporary_.c_str());
  }
}

bool output_file::open(const std::string& path, std::string& error) {
  path_ = path;
  temporary_ = temporary_name(path);
  // "x" makes fopen fail if the name exists already, rather than truncate that file; "b" keeps
  // newlines as they are written.
  stream_ = fopen(temporary_.c_str(), "wbx");
  if (stream_ == nullptr) {
    error = "cannot write in the folder of " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool output_file::commit(std::string& error) {
  errno = 0;
  const bool written = fflush(stream_) == 0 && ferror(stream_) == 0;
  const int reason = errno;
  const bool closed = fclose(stream_) == 0;
  // Cleared even when closing failed, so that the destructor does not close the stream again.
  stream_ = nullptr;
  if (!written || !closed) {
    error = "cannot write " + path_ + ": " + strerror(reason != 0 ? reason : EIO);
    DeleteFileA(temporary_.c_str());
    return false;
  }
  // Without the replace flag the move would fail once the target exists; write-through makes the
  // call wait until the move has reached the disk.
  if (!MoveFileExA(temporary_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The error number is taken before DeleteFileA, which could overwrite it.
    error =
        "cannot put " + path_ + " in place (Windows error " + std::to_string(GetLastError()) + ")";
    DeleteFileA(temporary_.c_str());
    return false;
  }
  return true;
}
