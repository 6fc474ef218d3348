#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "test_environment.h"

bool set_test_variable(const char* name, const char* value) {
  if (value[0] == '\0') {
    return false;  // _putenv_s with an empty value removes the variable
  }
  return _putenv_s(name, value) == 0;
}

void unset_test_variable(const char* name) { _putenv_s(name, ""); }
const bool text_mode_reads_crlf_as_lf = true;

// Not tmpfile(): Wine's takes a name from the clock, frees it and opens it
// again without exclusion, so test programs started in the same tick can share
// one file, and the first to close it deletes it under the others. A name made
// of the process id and a count is this process's alone.
FILE* open_scratch_file() {
  static std::atomic<unsigned> made{0};
  const char* folder = getenv("TEMP");
  if (folder == nullptr || folder[0] == '\0') {
    folder = ".";
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    char path[1024];
    const int length =
        snprintf(path, sizeof path, "%s\\avx_report_test_%d_%u.tmp", folder, _getpid(), made++);
    if (length < 0 || static_cast<size_t>(length) >= sizeof path) {
      return nullptr;
    }
    // One left by an earlier process that had this id is passed over.
    const int descriptor =
        _open(path, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY | _O_TEMPORARY, _S_IREAD | _S_IWRITE);
    if (descriptor >= 0) {
      FILE* file = _fdopen(descriptor, "w+b");
      if (file == nullptr) {
        _close(descriptor);
      }
      return file;
    }
    if (errno != EEXIST) {
      return nullptr;
    }
  }
  return nullptr;
}
