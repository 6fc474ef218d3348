// The file's grant read off /proc/PID/exe (its mode, owner and
// security.capability), the process's credentials off /proc/PID/status.
#include "run_privilege.h"

#include <grp.h>
#include <linux/capability.h>
#include <linux/xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "cpu/baseline_build.h"

namespace {

// Index 0 of uid and gid is the real id, index 1 the effective one. The values count only where
// read is true: after a failed read the zeros would look like root's ids with no capabilities.
struct credentials {
  unsigned long uid[2] = {0, 0};  // real, effective
  unsigned long gid[2] = {0, 0};
  uint64_t permitted = 0;
  uint64_t bounding = 0;
  bool no_new_privileges = false;
  bool read = false;
};

credentials credentials_of(pid_t pid) {
  credentials found;
  FILE* status = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "re");
  if (status == nullptr) {
    return found;
  }
  char line[512];
  int fields = 0;
  while (fgets(line, sizeof line, status) != nullptr) {
    unsigned nnp = 0;
    // A line that starts with another label stores nothing, so the alternatives can be tried in
    // turn on each line.
    if (sscanf(line, "Uid: %lu %lu", &found.uid[0], &found.uid[1]) == 2 ||
        sscanf(line, "Gid: %lu %lu", &found.gid[0], &found.gid[1]) == 2 ||
        sscanf(line, "CapPrm: %" SCNx64, &found.permitted) == 1 ||
        sscanf(line, "CapBnd: %" SCNx64, &found.bounding) == 1) {
      ++fields;
    } else if (sscanf(line, "NoNewPrivs: %u", &nnp) == 1) {
      found.no_new_privileges = nnp != 0;
    }
  }
  fclose(status);
  // Uid, Gid, CapPrm and CapBnd must all have been parsed. NoNewPrivs is not counted: a status
  // without that line is still usable, and the flag stays false.
  found.read = fields == 4;
  return found;
}

// The capabilities security.capability permits (every revision keeps them
// in the same places; a third revision only adds the namespace's root).
uint64_t permitted_by_file(const std::string& file) {
  vfs_ns_cap_data data{};
  const ssize_t size = getxattr(file.c_str(), XATTR_NAME_CAPS, &data, sizeof data);
  // getxattr gives -1 for a file without the attribute. The size is cast to a signed type because
  // against an unsigned one -1 would compare as huge and pass.
  if (size < static_cast<ssize_t>(XATTR_CAPS_SZ_1)) {
    return 0;
  }
  uint64_t permitted = data.data[0].permitted;
  // Revision 1 holds only capabilities 0 to 31. Later ones add a second word for 32 and up, so bit
  // 8 of data[1] becomes bit 40 of the result.
  if ((data.magic_etc & VFS_CAP_REVISION_MASK) != VFS_CAP_REVISION_1 &&
      size >= static_cast<ssize_t>(XATTR_CAPS_SZ_2)) {
    permitted |= static_cast<uint64_t>(data.data[1].permitted) << 32;
  }
  return permitted;
}

}  // namespace

std::string user_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A uid with no account also returns 0 and only leaves found null, so both are tested. The name
  // lies in buffer and is copied before that goes.
  return getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
             ? std::string(found->pw_name)
             : "uid " + std::to_string(uid);
}

std::string group_name(gid_t gid) {
  group entry{};
  group* found = nullptr;
  char buffer[4096];
  return getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr
             ? std::string(found->gr_name)
             : "gid " + std::to_string(gid);
}

bool lost_privilege(pid_t pid, unprivileged_program& what) {
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  struct stat file {};
  struct statvfs mount {};
  if (stat(exe.c_str(), &file) != 0) {
    return false;
  }
  const credentials process = credentials_of(pid);
  // Credentials that could not be read give no verdict. A failed statvfs counts as a mount without
  // nosuid.
  if (!process.read || process.no_new_privileges ||
      (statvfs(exe.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0)) {
    return false;
  }
  what = unprivileged_program();
  // Had the grant worked, the effective uid would be the file's owner. For a setuid file of uid 0
  // run by uid 1000, both ids still read 1000, and ran_as becomes "uid 1000".
  if ((file.st_mode & S_ISUID) != 0 && file.st_uid != process.uid[0] &&
      file.st_uid != process.uid[1]) {
    what.privilege = "setuid " + user_name(file.st_uid);
    what.ran_as = "uid " + std::to_string(process.uid[1]);
  } else if ((file.st_mode & S_ISGID) != 0 && (file.st_mode & S_IXGRP) != 0 &&
             file.st_gid != process.gid[0] && file.st_gid != process.gid[1]) {
    what.privilege = "setgid " + group_name(file.st_gid);
    what.ran_as = "gid " + std::to_string(process.gid[1]);
  } else {
    // Capabilities outside the bounding set would not be granted from the file in any case. With
    // 0x3000 in the file and 0x1000 in the bounding set, only 0x1000 is wanted, and it is lost if
    // permitted lacks it.
    const uint64_t wanted = permitted_by_file(exe) & process.bounding;
    if ((wanted & ~process.permitted) == 0) {
      return false;
    }
    what.privilege = "file capabilities";
    what.ran_as = process.permitted == 0 ? "no capabilities" : "fewer capabilities";
  }
  char path[4096];
  // readlink adds no terminator, so the string is built from the returned length.
  const ssize_t length = readlink(exe.c_str(), path, sizeof path - 1);
  what.path = length > 0 ? std::string(path, static_cast<size_t>(length)) : exe;
  return true;
}
