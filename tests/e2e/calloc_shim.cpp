// Test-only allocator shim, loaded into avx_report and avx_explain with
// LD_PRELOAD:
//  - AVX_REPORT_TEST_FAIL_CALLOC=N: the Nth calloc of at least 500000 bytes fails;
//  - AVX_REPORT_TEST_FAIL_MALLOC=N: the Nth malloc and every one after it fail,
//    as when memory has run out;
//  - AVX_REPORT_TEST_PAINTED_FRAME=1: a calloc of a whole frame (at least
//    8000000 bytes, rows of 1920 pixels) hands out painted pixels instead of
//    zeros: row 0 red with a green second pixel and black beyond, row 1
//    blue in its first two pixels and black beyond, every later row white.
//    The trial's samples can then only be the kernel's work on rows 0 and 1
//    from the frame's first pixel on: a row 1 read from anywhere but the
//    start of the frame's second row (a wrong stride) finds no blue pair;
//  - at exit it names any large block that was handed out and never released.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {
constexpr size_t large = 500000;
constexpr size_t frame = 8000000;
constexpr size_t row_pixels = 1920;
int large_calls = 0;
void* outstanding[16];

// B, G, R, A.
constexpr unsigned char red[4] = {0, 0, 255, 255};
constexpr unsigned char green[4] = {0, 255, 0, 255};
constexpr unsigned char black[4] = {0, 0, 0, 255};
constexpr unsigned char blue[4] = {255, 0, 0, 255};
constexpr unsigned char white[4] = {255, 255, 255, 255};

void paint_frame(void* block, size_t bytes) {
  unsigned char* bytes_out = static_cast<unsigned char*>(block);
  for (size_t pixel = 0; 4 * pixel + 4 <= bytes; ++pixel) {
    const size_t row = pixel / row_pixels;
    const size_t column = pixel % row_pixels;
    const unsigned char* colour = white;
    if (row == 0) {
      colour = column == 0 ? red : column == 1 ? green : black;
    } else if (row == 1) {
      colour = column < 2 ? blue : black;
    }
    memcpy(bytes_out + 4 * pixel, colour, 4);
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
    const char* painted = getenv("AVX_REPORT_TEST_PAINTED_FRAME");
    if (block != nullptr && painted != nullptr && count * size >= frame) {
      paint_frame(block, count * size);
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

extern "C" void* malloc(size_t size) {
  static int calls = 0;
  static long fail_from = -1;
  if (fail_from < 0) {
    const char* fail = getenv("AVX_REPORT_TEST_FAIL_MALLOC");
    fail_from = fail != nullptr ? atol(fail) : 0;
  }
  if (fail_from > 0 && ++calls >= fail_from) {
    return nullptr;
  }
  return __libc_malloc(size);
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
