#include "report_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
int first_write_error = 0;
}

void buffer_report() { setvbuf(stdout, nullptr, _IOFBF, BUFSIZ); }

bool flush_report() {
  errno = 0;
  if (fflush(stdout) == 0 && ferror(stdout) == 0) {
    return true;
  }
  if (first_write_error == 0) {
    first_write_error = errno != 0 ? errno : EIO;
  }
  return false;
}

int finish_report() {
  if (flush_report()) {
    return 0;
  }
  fprintf(stderr, "avx_report: write error: %s\n", strerror(first_write_error));
  return 1;
}
