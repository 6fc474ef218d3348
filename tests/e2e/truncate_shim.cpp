// Test-only shim, loaded into avx_explain with LD_PRELOAD: it cuts a file
// to nothing at a chosen call into libelf, as another process truncating
// the file while --binary reads it would, but at a known moment:
//  - AVX_REPORT_TEST_TRUNCATE=PATH: the file to cut;
//  - AVX_REPORT_TEST_TRUNCATE_AT=headers: when the index of the section
//    names is asked for, once the ELF header is read: libelf's own reads
//    of the headers that follow find nothing;
//  - AVX_REPORT_TEST_TRUNCATE_AT=code: when the ELF reader lets go, once
//    every header is read: the sweep of the code finds nothing.
#include <dlfcn.h>
#include <libelf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

void truncate_if(const char* moment) {
  const char* path = getenv("AVX_REPORT_TEST_TRUNCATE");
  const char* at = getenv("AVX_REPORT_TEST_TRUNCATE_AT");
  if (path != nullptr && at != nullptr && strcmp(at, moment) == 0) {
    (void)!truncate(path, 0);
  }
}

template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The parameters have the names libelf's header gives them.
extern "C" int elf_getshdrstrndx(Elf* __elf, size_t* __dst) {
  static const auto next = real<int (*)(Elf*, size_t*)>("elf_getshdrstrndx");
  truncate_if("headers");
  return next(__elf, __dst);
}

extern "C" int elf_end(Elf* __elf) {
  static const auto next = real<int (*)(Elf*)>("elf_end");
  truncate_if("code");
  return next(__elf);
}
