// restrict_cpu_flags racing the process's first query: the first query
// stalls in its diagnostic line (on a stream whose write waits) while the
// main thread restricts AVX2 away. When the first query goes on, the
// restriction must hold, for its own answer too.
#include <avx_report/cpu/cpu_flags.h>
#include <avx_report/cpu/diagnostics.h>
#include <avx_report/cpu/haswell_and_custom_checks.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

std::atomic<bool> writing{false};
std::atomic<bool> restricted{false};

ssize_t stalling_write(void*, const char*, size_t size) {
  writing.store(true);
  while (!restricted.load()) {
    std::this_thread::yield();
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

int main() {
  using namespace avx_report;
  cookie_io_functions_t stalling = {nullptr, stalling_write, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", stalling);
  setvbuf(stream, nullptr, _IONBF, 0);
  set_diagnostics_stream(stream);
  int first = -1;
  std::thread first_query([&first] { first = has_cpu_flag(CPU_HAS_AVX2); });
  while (!writing.load()) {
    std::this_thread::yield();
  }
  // The restriction prints nowhere: the stalled query holds the stream.
  set_diagnostics_stream(nullptr);
  restrict_cpu_flags(~CPU_HAS_AVX2);
  restricted.store(true);
  first_query.join();
  printf("racing_restrict: custom AVX2 check %d, first query %#x, flag set %#x\n",
         custom_avx2_check(), static_cast<unsigned>(first),
         static_cast<unsigned>(has_cpu_flag(CPU_HAS_AVX2)));
  fclose(stream);
  return 0;
}
