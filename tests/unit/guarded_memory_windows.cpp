/*
 * Reserves the whole span without access and commits only the inner pages, which leaves an
 * untouchable page at either end.
 */
#include <windows.h>

#include "guarded_memory.h"

guarded_memory::guarded_memory(size_t bytes, bool against_end) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const size_t page = system.dwPageSize;
  const size_t inside = (bytes + page - 1) / page * page;
  mapping_bytes_ = inside + 2 * page;
  mapping_ = VirtualAlloc(nullptr, mapping_bytes_, MEM_RESERVE, PAGE_NOACCESS);
  if (mapping_ == nullptr) {
    return;
  }
  uint8_t* first_inside = static_cast<uint8_t*>(mapping_) + page;
  // VirtualAlloc refuses a size of zero, so an empty request skips the commit and data_ points at
  // a guard page.
  if (inside > 0 && VirtualAlloc(first_inside, inside, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    return;
  }
  data_ = against_end ? first_inside + inside - bytes : first_inside;
}

guarded_memory::~guarded_memory() {
  if (mapping_ != nullptr) {
    // MEM_RELEASE demands a size of 0 and the reservation's base address; it frees the committed
    // pages too.
    VirtualFree(mapping_, 0, MEM_RELEASE);
  }
}
