// The diagnostics sink and the one function that prints to it.
#include "diagnostics.h"

#include <atomic>
#include <cstdarg>

#include "baseline_build.h"
#include "diagnostic_output.h"

namespace avx_report {

namespace {

// The sink is a stream or a callback with its user data, set together and
// read together: a small lock keeps a reader from taking one setting's
// callback with another's data. It is held only to copy, never while a
// line is delivered.
std::atomic_flag sink_lock = ATOMIC_FLAG_INIT;
FILE* sink_stream = nullptr;
diagnostics_sink sink_callback = nullptr;
void* sink_user = nullptr;

// Set while this thread delivers a line: a sink that queries the library
// would otherwise have each query's own line delivered into it again.
thread_local bool delivering = false;

struct sink_setting {
  FILE* stream;
  diagnostics_sink callback;
  void* user;
};

void lock() {
  while (sink_lock.test_and_set(std::memory_order_acquire)) {
  }
}
void unlock() { sink_lock.clear(std::memory_order_release); }

void set_sink(const sink_setting& setting) {
  lock();
  sink_stream = setting.stream;
  sink_callback = setting.callback;
  sink_user = setting.user;
  unlock();
}

sink_setting current_sink() {
  lock();
  const sink_setting setting = {sink_stream, sink_callback, sink_user};
  unlock();
  return setting;
}

}  // namespace

void set_diagnostics_stream(FILE* stream) { set_sink({stream, nullptr, nullptr}); }

void set_diagnostics_callback(diagnostics_sink sink, void* user) {
  set_sink({nullptr, sink, user});
}

void print_diagnostic(const char* format, ...) {
  if (delivering) {
    return;
  }
  const sink_setting sink = current_sink();
  if (sink.stream == nullptr && sink.callback == nullptr) {
    return;
  }
  delivering = true;
  va_list arguments;
  va_start(arguments, format);
  if (sink.stream != nullptr) {
    vfprintf(sink.stream, format, arguments);
  } else {
    // The longest line is "Maximum leaf: -2147483648\n".
    char line[64];
    vsnprintf(line, sizeof line, format, arguments);
    sink.callback(line, sink.user);
  }
  va_end(arguments);
  delivering = false;
}

}  // namespace avx_report
