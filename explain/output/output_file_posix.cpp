// POSIX: the folder opened once, the new file made in it with O_EXCL, synced
// and renamed (atomic within a folder) while the signals that would end the
// process wait; a descriptor, FIFO or device written as it is.
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cpu/baseline_build.h"
#include "output_file.h"

namespace {

// "7" as 7; -1 for anything but a few digits.
int small_number(const std::string& text) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return -1;
  }
  return atoi(text.c_str());
}

// "/dev//fd/./1" as "/dev/fd/1".
std::string tidied(const std::string& path) {
  std::string tidy;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      tidy += (tidy.empty() && path[0] != '/' ? "" : "/") + part;
    }
    start = end + 1;
  }
  return tidy.empty() ? path : tidy;
}

// The descriptor a path spells out in Linux's names for a process's own.
int descriptor_spelled(const std::string& path) {
  const std::string tidy = tidied(path);
  if (tidy == "/dev/stdin") {
    return 0;
  }
  if (tidy == "/dev/stdout") {
    return 1;
  }
  if (tidy == "/dev/stderr") {
    return 2;
  }
  const std::string own = "/proc/" + std::to_string(getpid());
  for (const std::string& folder : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                    std::string("/proc/thread-self/fd/"), own + "/fd/",
                                    own + "/task/" + std::to_string(getpid()) + "/fd/"}) {
    if (tidy.compare(0, folder.size(), folder) == 0) {
      return small_number(tidy.substr(folder.size()));
    }
  }
  return -1;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_in(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor a path comes to, however many symlinks lead there (as
// /dev/stdout leads to /proc/self/fd/1), or through a folder that is one
// (/dev/fd); -1 where it names none. Only names are read: a path that
// changes meanwhile is at worst taken for a file, never for a descriptor
// that is not this process's.
int descriptor_named(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    const int spelled = descriptor_spelled(path);
    if (spelled >= 0) {
      return spelled;
    }
    const std::string folder = folder_of(path);
    char* real = realpath(folder.c_str(), nullptr);
    if (real != nullptr) {
      const int through_folder = descriptor_spelled(std::string(real) + "/" + name_in(path));
      free(real);
      if (through_folder >= 0) {
        return through_folder;
      }
    }
    char target[PATH_MAX];
    const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) {
      return -1;
    }
    target[length] = '\0';
    path = target[0] == '/' ? std::string(target) : folder + "/" + target;
  }
  return -1;
}

std::string user_named(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  std::string number = "uid " + std::to_string(uid);
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
    return number + " (" + found->pw_name + ")";
  }
  return number;
}

// Who may own a folder the output is written in: root, this user, and
// the user sudo was run by.
bool trusted_owner(uid_t owner) {
  if (owner == 0 || owner == geteuid() || owner == getuid()) {
    return true;
  }
  const char* sudo_uid = getuid() == 0 ? getenv("SUDO_UID") : nullptr;
  return sudo_uid != nullptr && small_number(sudo_uid) >= 0 &&
         static_cast<uid_t>(small_number(sudo_uid)) == owner;
}

// Why another user could replace what is written in the folder, once it
// is there ("" where only its owner can).
std::string why_others_could_swap(const std::string& folder, const struct stat& status) {
  char mode[16];
  snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
  if (!trusted_owner(status.st_uid)) {
    return "refusing to write in " + folder + ": it belongs to " + user_named(status.st_uid) +
           ", who could replace the file once it is written; write in a folder of this user's "
           "or root's";
  }
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
    return "refusing to write in " + folder + ": it is writable by " +
           ((status.st_mode & S_IWOTH) != 0 ? "all" : "its group") + " (mode " + mode +
           ") without the sticky bit, so another user could replace the file once it is "
           "written; take that write permission away (chmod go-w) or set the sticky bit "
           "(chmod +t)";
  }
  return "";
}

// ".avx_report.prom.k3Xq9z": a name beside the file that readers of the
// folder pass over.
std::string temporary_name(const std::string& name) {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char random[6] = {};
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    const unsigned long mixed = static_cast<unsigned long>(time(nullptr)) ^
                                (static_cast<unsigned long>(getpid()) << 16) ^
                                static_cast<unsigned long>(clock());
    memcpy(random, &mixed, sizeof random < sizeof mixed ? sizeof random : sizeof mixed);
  }
  std::string made = "." + name + ".";
  for (const unsigned char byte : random) {
    made += letters[byte % (sizeof letters - 1)];
  }
  return made;
}

// A new file in the folder, only this process's: O_EXCL, never through a
// symlink, closed on exec.
int create_beside(int folder, const std::string& name, std::string& made) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = temporary_name(name);
    const int descriptor =
        openat(folder, made.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0 || errno != EEXIST) {
      return descriptor;
    }
  }
  errno = EEXIST;
  return -1;
}

bool write_all(int descriptor, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t written = write(descriptor, bytes, size);
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The signals a supervisor or a terminal ends a process with wait while the
// file is put in place, so that none leaves a new file behind.
class ending_signals_held {
 public:
  ending_signals_held() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      sigaddset(&held, signal_number);
    }
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~ending_signals_held() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  ending_signals_held(const ending_signals_held&) = delete;
  ending_signals_held& operator=(const ending_signals_held&) = delete;

 private:
  sigset_t before_{};
};

}  // namespace

output_file::~output_file() {
  if (stream_ != nullptr) {
    fclose(stream_);
  }
  free(held_);
  if (direct_ >= 0) {
    close(direct_);
  }
  if (folder_ >= 0) {
    close(folder_);
  }
}

bool output_file::open(const std::string& path, std::string& error) {
  path_ = path;
  const int descriptor = descriptor_named(path);
  if (descriptor >= 0) {
    const int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0) {
      error =
          "cannot write " + path + ": descriptor " + std::to_string(descriptor) + " is not open";
      return false;
    }
    if ((flags & O_ACCMODE) == O_RDONLY) {
      error = "cannot write " + path + ": descriptor " + std::to_string(descriptor) +
              " is open for reading only";
      return false;
    }
    // A copy of its own, so that the process's descriptor stays as it was
    // and no program started meanwhile inherits the copy.
    direct_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
    if (direct_ < 0) {
      error = "cannot write " + path + ": " + strerror(errno);
      return false;
    }
  } else {
    name_ = name_in(path);
    if (name_.empty() || name_ == "." || name_ == "..") {
      error = "cannot write " + path + ": it names a folder, not a file";
      return false;
    }
    const std::string folder = folder_of(path);
    folder_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat status {};
    if (folder_ < 0 || fstat(folder_, &status) != 0) {
      error = "cannot write in the folder of " + path + ": " + strerror(errno);
      return false;
    }
    const std::string unsafe = why_others_could_swap(folder, status);
    if (!unsafe.empty()) {
      error = unsafe;
      return false;
    }
    struct stat there {};
    const bool exists = fstatat(folder_, name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && (S_ISFIFO(there.st_mode) || S_ISCHR(there.st_mode))) {
      // As tee writes: a FIFO waits for its reader.
      direct_ = openat(folder_, name_.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
      if (direct_ < 0 || fstat(direct_, &there) != 0) {
        error = "cannot write " + path + ": " + strerror(errno);
        return false;
      }
    } else if (exists && S_ISSOCK(there.st_mode)) {
      error = "cannot write " + path +
              ": a socket, which cannot be opened (a socket given as a descriptor is written "
              "as /dev/stdout or /dev/fd/N)";
      return false;
    } else if (exists && S_ISDIR(there.st_mode)) {
      error = "cannot write " + path + ": it is a folder, not a file";
      return false;
    } else if (exists && S_ISBLK(there.st_mode)) {
      error = "cannot write " + path + ": a block device, which avx_explain does not write to";
      return false;
    }
    if (direct_ < 0) {
      // Whether the folder takes a new file is known now, not only once
      // everything has run; the file itself is made again at commit.
      std::string probe;
      const int made = create_beside(folder_, name_, probe);
      if (made < 0) {
        error = "cannot write in the folder of " + path + ": " + strerror(errno);
        return false;
      }
      close(made);
      unlinkat(folder_, probe.c_str(), 0);
    }
  }
  stream_ = open_memstream(&held_, &held_size_);
  if (stream_ == nullptr) {
    error = "cannot write " + path + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool output_file::write_out(std::string& error) {
  if (direct_ >= 0) {
    if (!write_all(direct_, held_, held_size_)) {
      error = "cannot write " + path_ + ": " + strerror(errno);
      return false;
    }
    return true;
  }
  ending_signals_held held;
  std::string made;
  const int descriptor = create_beside(folder_, name_, made);
  if (descriptor < 0) {
    error = "cannot write in the folder of " + path_ + ": " + strerror(errno);
    return false;
  }
  errno = 0;
  bool written = write_all(descriptor, held_, held_size_) && fchmod(descriptor, 0644) == 0 &&
                 fsync(descriptor) == 0;
  int reason = errno;
  if (close(descriptor) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (!written) {
    error = std::string("cannot write ") + path_ + ": " + strerror(reason != 0 ? reason : EIO);
    unlinkat(folder_, made.c_str(), 0);
    return false;
  }
  if (renameat(folder_, made.c_str(), folder_, name_.c_str()) != 0) {
    error = std::string("cannot put ") + path_ + " in place: " + strerror(errno);
    unlinkat(folder_, made.c_str(), 0);
    return false;
  }
  // The rename itself, kept through a crash.
  fsync(folder_);
  return true;
}

bool output_file::commit(std::string& error) {
  const bool held = fclose(stream_) == 0;
  stream_ = nullptr;
  if (!held) {
    error = "cannot write " + path_ + ": " + strerror(ENOMEM);
    return false;
  }
  return write_out(error);
}
