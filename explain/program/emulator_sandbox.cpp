// The writable folders are opened before anything is mounted over them, so
// that a folder below /tmp stays the machine's own; then the throwaway
// folders are mounted, what the machine has in each bound into it
// read-only, the writable ones bound back in place, and every other mount
// made read-only as it is (with its own nosuid, nodev and noexec, which a
// user namespace may not drop).
#include "emulator_sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu/baseline_build.h"

namespace {

bool write_file(const char* path, const std::string& text) {
  const int descriptor = open(path, O_WRONLY | O_CLOEXEC);
  if (descriptor < 0) {
    return false;
  }
  const bool written =
      write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(descriptor);
  return written;
}

// mountinfo's fields: its mount point (the fifth) and its own options (the
// sixth), octal escapes decoded.
struct mount_point {
  std::string path;
  unsigned long flags;
};

std::string unescaped(const char* text) {
  std::string plain;
  for (const char* at = text; *at != '\0'; ++at) {
    if (at[0] == '\\' && at[1] >= '0' && at[1] <= '3' && at[2] >= '0' && at[2] <= '7' &&
        at[3] >= '0' && at[3] <= '7') {
      plain += static_cast<char>((at[1] - '0') * 64 + (at[2] - '0') * 8 + (at[3] - '0'));
      at += 3;
    } else {
      plain += *at;
    }
  }
  return plain;
}

std::vector<mount_point> mounts() {
  std::vector<mount_point> found;
  FILE* info = fopen("/proc/self/mountinfo", "re");
  if (info == nullptr) {
    return found;
  }
  char line[8192];
  while (fgets(line, sizeof line, info) != nullptr) {
    char point[4096];
    char options[1024];
    if (sscanf(line, "%*s %*s %*s %*s %4095s %1023s", point, options) != 2) {
      continue;
    }
    unsigned long flags = 0;
    const std::string listed = std::string(",") + options + ",";
    const struct {
      const char* name;
      unsigned long flag;
    } kept[] = {{",nosuid,", MS_NOSUID},         {",nodev,", MS_NODEV},
                {",noexec,", MS_NOEXEC},         {",noatime,", MS_NOATIME},
                {",nodiratime,", MS_NODIRATIME}, {",relatime,", MS_RELATIME}};
    for (const auto& each : kept) {
      flags |= listed.find(each.name) != std::string::npos ? each.flag : 0;
    }
    found.push_back({unescaped(point), flags});
  }
  fclose(info);
  return found;
}

bool below(const std::string& path, const std::string& folder) {
  return path == folder || (path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

bool make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

std::string failed(const std::string& what) { return what + ": " + strerror(errno); }

// The most entries of a machine's /tmp shown in the run's own; a folder
// with more shows these, in the order the folder lists them.
constexpr size_t shown_entries = 4096;

// The mount flags a read-only bind must keep (a user namespace may not drop
// them), as statvfs reports the mount's.
unsigned long kept_flags(int folder) {
  struct statvfs status {};
  if (fstatvfs(folder, &status) != 0) {
    return 0;
  }
  unsigned long flags = 0;
  flags |= (status.f_flag & ST_NOSUID) != 0 ? MS_NOSUID : 0;
  flags |= (status.f_flag & ST_NODEV) != 0 ? MS_NODEV : 0;
  flags |= (status.f_flag & ST_NOEXEC) != 0 ? MS_NOEXEC : 0;
  flags |= (status.f_flag & ST_NOATIME) != 0 ? MS_NOATIME : 0;
  flags |= (status.f_flag & ST_NODIRATIME) != 0 ? MS_NODIRATIME : 0;
  flags |= (status.f_flag & ST_RELATIME) != 0 ? MS_RELATIME : 0;
  return flags;
}

// Each entry of the machine's folder (machines, opened before the throwaway
// one hid it) appears in the throwaway folder read-only: a build or a
// program kept in /tmp is found and read, and what the command writes
// beside it goes into the throwaway folder. An entry that cannot be bound
// (another user's, refused) is left out.
void show_read_only(const std::string& folder, int machines, const char* reserved) {
  const int listing = openat(machines, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
  if (entries == nullptr) {
    if (listing >= 0) {
      close(listing);
    }
    return;
  }
  const unsigned long flags = kept_flags(machines);
  size_t shown = 0;
  // The stream is this call's alone, which is all readdir needs to be safe.
  // cppcheck-suppress readdirCalled
  for (const dirent* entry = readdir(entries); entry != nullptr && shown < shown_entries;
       // cppcheck-suppress readdirCalled
       entry = readdir(entries)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == reserved) {
      continue;
    }
    struct stat status {};
    if (fstatat(machines, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    std::string place = folder;
    place += "/";
    place += name;
    if (S_ISLNK(status.st_mode)) {
      char target[4096];
      const ssize_t length = readlinkat(machines, name.c_str(), target, sizeof target - 1);
      if (length > 0) {
        target[length] = '\0';
        shown += symlink(target, place.c_str()) == 0 ? 1 : 0;
      }
      continue;
    }
    const bool folder_entry = S_ISDIR(status.st_mode);
    if (folder_entry) {
      if (mkdir(place.c_str(), 0700) != 0) {
        continue;
      }
    } else {
      const int made = open(place.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (made < 0) {
        continue;
      }
      close(made);
    }
    std::string source = "/proc/self/fd/" + std::to_string(machines);
    source += "/";
    source += name;
    if (mount(source.c_str(), place.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount(nullptr, place.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | flags, nullptr) !=
            0) {
      umount2(place.c_str(), MNT_DETACH);
      (folder_entry ? rmdir : unlink)(place.c_str());
      continue;
    }
    ++shown;
  }
  closedir(entries);
}

// In a chroot, whose root is no mount point: the root's tree is copied onto
// itself and entered, so that it is one that can be made private and
// read-only. Nothing made here must reach the machine's namespace, which
// holds where no mount seen here is shared (as in a chroot entered from a
// private namespace); where one is, --as refuses.
bool root_made_a_mount(std::string& error) {
  FILE* info = fopen("/proc/self/mountinfo", "re");
  bool shared = false;
  if (info != nullptr) {
    char line[8192];
    while (fgets(line, sizeof line, info) != nullptr) {
      shared = shared || strstr(line, " shared:") != nullptr;
    }
    fclose(info);
  }
  if (shared) {
    error =
        "this chroot's root is no mount point and its mounts are shared with the machine's: "
        "--as cannot keep what it mounts to itself (enter the chroot from a namespace of "
        "its own, unshare --mount --propagation private)";
    return false;
  }
  const int tree = static_cast<int>(open_tree(AT_FDCWD, "/", OPEN_TREE_CLONE | AT_RECURSIVE));
  if (tree < 0 || move_mount(tree, "", AT_FDCWD, "/", MOVE_MOUNT_F_EMPTY_PATH) != 0 ||
      fchdir(tree) != 0 || chroot(".") != 0) {
    error = failed("cannot make this chroot's root a mount point");
    if (tree >= 0) {
      close(tree);
    }
    return false;
  }
  close(tree);
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ||
         (error = failed("cannot make the mounts private"), false);
}

}  // namespace

bool enter_sandbox(const std::vector<std::string>& writable, std::string& cores,
                   std::string& error) {
  static const char cores_name[] = ".avx_explain_cores";
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) {
    error = failed("cannot read the working folder");
    return false;
  }
  std::vector<std::string> folders = {here};
  for (const std::string& folder : writable) {
    char* real = realpath(folder.c_str(), nullptr);
    if (real == nullptr) {
      error = failed("--writable " + folder);
      return false;
    }
    folders.emplace_back(real);
    free(real);
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid != 0) {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      error = failed(
          "cannot make a user and mount namespace (user namespaces may be off: "
          "sysctl kernel.unprivileged_userns_clone)");
      return false;
    }
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
      error = failed("cannot map the user into its namespace");
      return false;
    }
  } else if (unshare(CLONE_NEWNS) != 0) {
    error = failed("cannot make a mount namespace");
    return false;
  }
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    // A root that is no mount point (a chroot) cannot be made private.
    if (errno != EINVAL || !root_made_a_mount(error)) {
      if (error.empty()) {
        error = failed("cannot make the mounts private");
      }
      return false;
    }
  }
  // Opened in the new namespace (a mount of another cannot be bound), before
  // the throwaway folders hide any of them.
  std::vector<int> opened;
  for (const std::string& folder : folders) {
    const int descriptor = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
      error = failed("cannot open " + folder);
      return false;
    }
    opened.push_back(descriptor);
  }
  const auto written_by_command = [&](const std::string& path) {
    return std::any_of(folders.begin(), folders.end(),
                       [&](const std::string& folder) { return below(path, folder); });
  };
  std::vector<std::string> throwaway;
  for (const char* folder : {"/tmp", "/var/tmp", "/dev/shm"}) {
    struct stat status {};
    if (stat(folder, &status) != 0 || !S_ISDIR(status.st_mode) ||
        std::find(folders.begin(), folders.end(), folder) != folders.end()) {
      continue;
    }
    const int machines = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (machines < 0 ||
        mount("avx_explain", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
      error = failed(std::string("cannot mount a throwaway ") + folder);
      if (machines >= 0) {
        close(machines);
      }
      return false;
    }
    show_read_only(folder, machines, cores_name);
    close(machines);
    throwaway.emplace_back(folder);
  }
  for (size_t i = 0; i < folders.size(); ++i) {
    const bool hidden = std::any_of(throwaway.begin(), throwaway.end(),
                                    [&](const std::string& t) { return below(folders[i], t); });
    if (hidden && !make_folders(folders[i])) {
      error = failed("cannot make " + folders[i] + " in its throwaway folder");
      return false;
    }
    const std::string source = "/proc/self/fd/" + std::to_string(opened[i]);
    if (mount(source.c_str(), folders[i].c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      error = failed("cannot keep " + folders[i] + " writable");
      return false;
    }
    close(opened[i]);
  }
  for (const mount_point& point : mounts()) {
    const bool kept_writable =
        written_by_command(point.path) ||
        std::any_of(throwaway.begin(), throwaway.end(),
                    [&](const std::string& t) { return below(point.path, t); }) ||
        below(point.path, "/proc") || below(point.path, "/sys") || below(point.path, "/dev");
    if (kept_writable) {
      continue;
    }
    // A mount that cannot be made read-only (one of another namespace's
    // locked ones, a file system that refuses) is left as it is only where
    // the remount is refused for a reason other than a write it allows.
    if (mount(nullptr, point.path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | point.flags,
              nullptr) != 0 &&
        errno != EINVAL && errno != ENOENT) {
      error = failed("cannot make " + point.path + " read-only");
      return false;
    }
  }
  // The emulator's core files go to a throwaway folder: /dev/shm first,
  // which programs rarely list.
  std::sort(throwaway.begin(), throwaway.end(), [](const std::string& a, const std::string& b) {
    return (a == "/dev/shm") > (b == "/dev/shm");
  });
  if (throwaway.empty()) {
    error =
        "no throwaway folder is left for the emulator's core files (/tmp, /var/tmp and "
        "/dev/shm are all writable)";
    return false;
  }
  cores = throwaway.front() + "/" + cores_name;
  if (mkdir(cores.c_str(), 0700) != 0) {
    error = failed("cannot make the folder of the emulator's core files");
    return false;
  }
  if (chdir(here) != 0) {
    error = failed(std::string("cannot return to ") + here);
    return false;
  }
  return true;
}
