// On Windows the C runtime turns a write to a pipe whose reader has gone
// into EINVAL. The system's own error, still the last one set, says what
// happened: each of these means the reader left.
#include <windows.h>

#include <cerrno>

#include "cpu/baseline_build.h"
#include "write_error.h"

int write_error_reason(int runtime_errno) {
  switch (GetLastError()) {
    case ERROR_NO_DATA:             // the pipe is being closed (Windows)
    case ERROR_BROKEN_PIPE:         // the read end is closed
    case ERROR_PIPE_NOT_CONNECTED:  // no process at the other end (what Wine gives)
      return EPIPE;
    default:
      return runtime_errno;
  }
}
