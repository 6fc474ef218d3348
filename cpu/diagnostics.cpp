// The diagnostics stream and the one function that prints to it.
#include "diagnostics.h"

#include <atomic>
#include <cstdarg>

#include "baseline_build.h"
#include "diagnostic_output.h"

namespace avx_report {

namespace {
std::atomic<FILE*> diagnostics_stream{nullptr};
}  // namespace

void set_diagnostics_stream(FILE* stream) { diagnostics_stream.store(stream); }

void print_diagnostic(const char* format, ...) {
  FILE* stream = diagnostics_stream.load();
  if (stream == nullptr) {
    return;
  }
  va_list arguments;
  va_start(arguments, format);
  vfprintf(stream, format, arguments);
  va_end(arguments);
}

}  // namespace avx_report
