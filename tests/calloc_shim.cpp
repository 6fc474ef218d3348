// Test-only allocator shim, loaded into avx_report with LD_PRELOAD:
//  - AVX_REPORT_TEST_FAIL_CALLOC=N: the Nth calloc of at least 500000 bytes fails;
//  - AVX_REPORT_TEST_RED_FRAME=1: a calloc of a whole frame (at least 8000000
//    bytes) hands out pure red pixels (B 0, G 0, R 255, A 255) instead of zeros,
//    so the trial's samples can only be the kernel's work on that frame;
//  - at exit it names any large block that was handed out and never released.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void* block);

namespace {
constexpr size_t large = 500000;
constexpr size_t frame = 8000000;
int large_calls = 0;
void* outstanding[16];

void paint_red(void* block, size_t bytes) {
  const unsigned char red_pixel[4] = {0, 0, 255, 255};
  unsigned char* bytes_out = static_cast<unsigned char*>(block);
  for (size_t i = 0; i + 4 <= bytes; i += 4) {
    memcpy(bytes_out + i, red_pixel, 4);
  }
}
}  // namespace

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name): glibc names them __nmemb,
// __size
extern "C" void* calloc(size_t count, size_t size) {
  if (size != 0 && count > large / size) {
    ++large_calls;
    const char* fail = getenv("AVX_REPORT_TEST_FAIL_CALLOC");
    if (fail != nullptr && atoi(fail) == large_calls) {
      return nullptr;
    }
    void* block = __libc_calloc(count, size);
    const char* red = getenv("AVX_REPORT_TEST_RED_FRAME");
    if (block != nullptr && red != nullptr && count * size >= frame) {
      paint_red(block, count * size);
    }
    for (void*& slot : outstanding) {
      if (slot == nullptr) {
        slot = block;
        break;
      }
    }
    return block;
  }
  return __libc_calloc(count, size);
}

extern "C" void free(void* block) {
  for (void*& slot : outstanding) {
    if (block != nullptr && slot == block) {
      slot = nullptr;
    }
  }
  __libc_free(block);
}

__attribute__((destructor)) static void report_unreleased() {
  int count = 0;
  for (void* slot : outstanding) {
    count += slot != nullptr ? 1 : 0;
  }
  if (count > 0) {
    fprintf(stderr, "calloc_shim: %d large blocks never released\n", count);
  }
}
