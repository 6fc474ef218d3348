// POSIX: mkstemp beside the file, fsync, rename (atomic within a folder).
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cpu/baseline_build.h"
#include "output_file.h"

namespace {

// The folder keeps its slash, so "out/a.txt" becomes "out/.a.txt.XXXXXX" and a bare "a.txt" stays
// in the current folder. Sharing the folder keeps rename within one file system.
std::string temporary_name(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return folder + "." + name + ".XXXXXX";
}

}  // namespace

output_file::~output_file() {
  // A stream is still held only if open succeeded and commit was not called.
  if (stream_ != nullptr) {
    fclose(stream_);
    unlink(temporary_.c_str());
  }
}

bool output_file::open(const std::string& path, std::string& error) {
  path_ = path;
  temporary_ = temporary_name(path);
  // mkstemp writes the name it chose over the X's, so temporary_ is then the real file to rename
  // or unlink.
  const int descriptor = mkstemp(temporary_.data());
  if (descriptor < 0) {
    error = "cannot write in the folder of " + path + ": " + strerror(errno);
    return false;
  }
  stream_ = fdopen(descriptor, "w");
  if (stream_ == nullptr) {
    error = std::string("cannot write ") + path + ": " + strerror(errno);
    close(descriptor);
    unlink(temporary_.c_str());
    return false;
  }
  return true;
}

bool output_file::commit(std::string& error) {
  const int descriptor = fileno(stream_);
  errno = 0;
  // fflush must precede fsync, which knows nothing of bytes still in the stdio buffer. fchmod is
  // needed because mkstemp creates the file for its owner alone.
  const bool written = fflush(stream_) == 0 && ferror(stream_) == 0 &&
                       fchmod(descriptor, 0644) == 0 && fsync(descriptor) == 0;
  // Saved before fclose can change it. It is 0 when an earlier write failed or fclose alone does,
  // and EIO is then reported.
  const int reason = errno;
  const bool closed = fclose(stream_) == 0;
  stream_ = nullptr;
  if (!written || !closed) {
    error = std::string("cannot write ") + path_ + ": " + strerror(reason != 0 ? reason : EIO);
    unlink(temporary_.c_str());
    return false;
  }
  if (rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = std::string("cannot put ") + path_ + " in place: " + strerror(errno);
    unlink(temporary_.c_str());
    return false;
  }
  return true;
}
