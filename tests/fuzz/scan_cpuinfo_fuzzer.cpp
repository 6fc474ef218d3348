// libFuzzer target for the one parser of outside input: the fuzzed bytes are
// written to a file, scanned, and the answer is checked against a second,
// independent reading of the same bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "avx_report/cpu/cpu_flags.h"

namespace {

using namespace avx_report;

// What the scan must answer: the file read in pieces as a 511-byte line
// buffer hands them out (at most 510 bytes, a piece ends after a newline),
// each piece seen as a C string.
int expected_answer(const uint8_t* data, size_t size) {
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    while (end < size && end - start < 510) {
      if (data[end++] == '\n') {
        break;
      }
    }
    const std::string piece(reinterpret_cast<const char*>(data) + start, end - start);
    const std::string text = piece.substr(0, piece.find('\0'));
    if (text.compare(0, 8, "Features") == 0) {
      const size_t neon = text.find(" neon");
      if (neon != std::string::npos && neon + 5 < text.size() &&
          (text[neon + 5] == ' ' || text[neon + 5] == '\n')) {
        return CPU_HAS_NEON;
      }
    }
    start = end;
  }
  return 0;
}

const char* scratch_path() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/scan_cpuinfo_fuzz_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
      abort();
    }
    close(fd);
    path = name;
  }
  return path.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* path = scratch_path();
  FILE* file = fopen(path, "wb");
  if (file == nullptr || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
    abort();
  }
  if (scan_cpuinfo_for_neon(path) != expected_answer(data, size)) {
    abort();
  }
  return 0;
}
