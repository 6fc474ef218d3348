// Test-only allocator shim, loaded into avx_report with LD_PRELOAD. The Nth
// calloc of at least 500000 bytes fails, N taken from AVX_REPORT_TEST_FAIL_CALLOC,
// and at exit it names any such block that was handed out and never released.
#include <cstddef>
#include <cstdio>
#include <cstdlib>

extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void* block);

namespace {
constexpr size_t large = 500000;
int large_calls = 0;
void* outstanding[16];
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
    fprintf(stderr, "fail_calloc: %d large blocks never released\n", count);
  }
}
