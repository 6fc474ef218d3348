/*
 * Maps the wanted pages plus one on each side without access, then opens only the inner ones.
 */
#include <sys/mman.h>
#include <unistd.h>

#include "guarded_memory.h"

guarded_memory::guarded_memory(size_t bytes, bool against_end) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes give 8192 inside and 16384 mapped.
  const size_t inside = (bytes + page - 1) / page * page;
  mapping_bytes_ = inside + 2 * page;
  // An anonymous mapping has no file, for which the descriptor is -1.
  // cppcheck-suppress invalidFunctionArg
  void* mapping = mmap(nullptr, mapping_bytes_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return;
  }
  // Stored before mprotect, so the destructor unmaps the span even if that call fails and data_
  // stays nullptr.
  mapping_ = mapping;
  uint8_t* first_inside = static_cast<uint8_t*>(mapping) + page;
  if (inside > 0 && mprotect(first_inside, inside, PROT_READ | PROT_WRITE) != 0) {
    return;
  }
  // For those 5000 bytes against the end, data_ starts 3192 bytes into the inner pages.
  data_ = against_end ? first_inside + inside - bytes : first_inside;
}

guarded_memory::~guarded_memory() {
  if (mapping_ != nullptr) {
    munmap(mapping_, mapping_bytes_);
  }
}
