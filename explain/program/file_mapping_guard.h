// Reads of a mapped file that another process may cut short while they run:
// the kernel answers a read beyond the file's new end with SIGBUS, which
// here ends the guarded call, on the thread that made it, instead of the
// process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Runs body(context) and returns true when it ran to its end, false when it
// read a byte of [start, start + size) that was no longer there (the file
// shrank, or its disk failed), which ends it there: body is left where it
// was, what it allocated stays allocated and no destructor of its runs, so
// what it leaves behind must be dropped, not used. Any thread may guard its
// own calls, nested too; a SIGBUS that is no such read (another address,
// another thread, one sent by a process) keeps the action it had before.
bool run_guarded(const uint8_t* start, size_t size, void (*body)(void*), void* context);

template <typename Body>
bool run_guarded(const uint8_t* start, size_t size, Body&& body) {
  using body_type = std::remove_reference_t<Body>;
  return run_guarded(
      start, size, [](void* context) { (*static_cast<body_type*>(context))(); },
      const_cast<void*>(static_cast<const void*>(&body)));
}
