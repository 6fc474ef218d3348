/*
 * Holds the one stream the answer is printed to, and ends the output by committing a file or
 * flushing standard output.
 */
#include "output_stream.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "cpu/baseline_build.h"
#include "cpu/write_error.h"
#include "exit_status.h"

namespace {
FILE* chosen = nullptr;
}

FILE* answer_stream() { return chosen != nullptr ? chosen : stdout; }

void set_answer_stream(FILE* stream) { chosen = stream; }

int finish_output(output_file* file) {
  if (file != nullptr) {
    std::string error;
    if (!file->commit(error)) {
      fprintf(stderr, "avx_explain: %s\n", error.c_str());
      return status_write_error;
    }
    return 0;
  }
  if (ferror(stdout) == 0) {
    // Cleared so that a reason reported below comes from this flush; where it sets none, EIO
    // stands in.
    errno = 0;
    if (fflush(stdout) == 0 && ferror(stdout) == 0) {
      return 0;
    }
  }
  const int reason = write_error_reason(errno != 0 ? errno : EIO);
  fprintf(stderr, "avx_explain: write error: %s\n", strerror(reason));
  return status_write_error;
}
