#include "report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cpu/baseline_build.h"
#include "cpu/write_error.h"

namespace {

int first_write_error = 0;

void remember_write_error(int error) {
  if (first_write_error == 0) {
    first_write_error = error != 0 ? error : EIO;
  }
}

}  // namespace

void buffer_report() { setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); }

bool flush_report() {
  // Some C runtimes (Windows' in text mode, as Wine's shows) write line by
  // line whatever the buffering, so a write can fail inside printf, which
  // leaves its reason in errno. Between that write and this check the
  // report makes only further prints to the same stream, and on the
  // runtimes tested (a full device, a closed descriptor) each fails again
  // for the same reason. So errno names that reason here, unless a call in
  // between failed for another one; the message then names that reason
  // instead: still a real failure, never a success.
  if (ferror(stdout) != 0) {
    remember_write_error(write_error_reason(errno));
    return false;
  }
  errno = 0;
  if (fflush(stdout) == 0 && ferror(stdout) == 0) {
    return true;
  }
  remember_write_error(write_error_reason(errno));
  return false;
}

int finish_report() {
  if (flush_report()) {
    return 0;
  }
  fprintf(stderr, "avx_report: write error: %s\n", strerror(first_write_error));
  return 1;
}
