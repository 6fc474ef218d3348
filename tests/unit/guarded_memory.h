// Memory with an inaccessible page on each side, so that a read or a write
// of one byte outside it faults. One file per platform:
// guarded_memory_posix.cpp, guarded_memory_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

class guarded_memory {
 public:
  // bytes of read-write memory, placed against the page after it
  // (against_end) or right after the page before it. data() is nullptr when
  // the system gives no such memory.
  guarded_memory(size_t bytes, bool against_end);
  ~guarded_memory();
  guarded_memory(const guarded_memory&) = delete;
  guarded_memory& operator=(const guarded_memory&) = delete;
  uint8_t* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  size_t mapping_bytes_ = 0;
  uint8_t* data_ = nullptr;
};
