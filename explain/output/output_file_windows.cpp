// Windows: a new file beside the target, never inherited by a program
// started meanwhile, flushed, then moved over it; a device (CON, NUL, a
// serial port) or a named pipe written as it is. Who may write the folder
// is Windows' ACLs' business, which avx_explain does not judge.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/baseline_build.h"
#include "output_file.h"

namespace {

std::string temporary_name(const std::string& path) {
  const size_t slash = path.find_last_of("/\\\\");
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + "." + std::to_string(GetCurrentProcessId());
}

// A device or a pipe at the path, opened for writing; nullptr for a file,
// a folder or nothing.
FILE* device_at(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_CHAR && type != FILE_TYPE_PIPE) {
    CloseHandle(handle);
    return nullptr;
  }
  const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  FILE* stream = _fdopen(descriptor, "wb");
  if (stream == nullptr) {
    _close(descriptor);
  }
  return stream;
}

}  // namespace

output_file::~output_file() {
  if (stream_ != nullptr) {
    fclose(stream_);
    if (direct_ < 0) {
      DeleteFileA(name_.c_str());
    }
  }
}

bool output_file::open(const std::string& path, std::string& error) {
  path_ = path;
  stream_ = device_at(path);
  if (stream_ != nullptr) {
    direct_ = 1;
    return true;
  }
  name_ = temporary_name(path);
  // x: a new file, never one that was there; N: not inherited.
  stream_ = fopen(name_.c_str(), "wbxN");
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
  stream_ = nullptr;
  if (!written || !closed) {
    error = "cannot write " + path_ + ": " + strerror(reason != 0 ? reason : EIO);
    if (direct_ < 0) {
      DeleteFileA(name_.c_str());
    }
    return false;
  }
  if (direct_ >= 0) {
    return true;
  }
  if (!MoveFileExA(name_.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error =
        "cannot put " + path_ + " in place (Windows error " + std::to_string(GetLastError()) + ")";
    DeleteFileA(name_.c_str());
    return false;
  }
  return true;
}
