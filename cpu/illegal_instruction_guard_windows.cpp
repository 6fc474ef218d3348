// The guard on Windows. A refused instruction raises #UD, which Windows
// delivers as EXCEPTION_ILLEGAL_INSTRUCTION. A vectored handler, first in
// line and only while the guarded call runs, resumes the thread at a context
// captured just before the call: like a longjmp, but made by the system from
// a full register set, which stays correct whatever the compiler keeps in
// registers (a longjmp out of the handler did not, with Clang).
#include <windows.h>

#include "cpu/baseline_build.h"
#include "illegal_instruction_guard.h"

namespace {

CONTEXT resume_point;
volatile LONG guard_armed = 0;
volatile LONG fault_seen = 0;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* exception) {
  if (guard_armed == 0 ||
      exception->ExceptionRecord->ExceptionCode != EXCEPTION_ILLEGAL_INSTRUCTION) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  guard_armed = 0;
  fault_seen = 1;
  *exception->ContextRecord = resume_point;
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool run_catching_illegal_instruction(void (*body)(void*), void* context) {
  fault_seen = 0;
  PVOID handler = AddVectoredExceptionHandler(1, on_exception);
  if (handler == nullptr) {
    body(context);
    return true;
  }
  // Execution comes back here a second time after a fault, with fault_seen
  // set; it is volatile, so it is read from memory, not from a register the
  // context restored.
  RtlCaptureContext(&resume_point);
  if (fault_seen == 0) {
    guard_armed = 1;
    body(context);
    guard_armed = 0;
  }
  RemoveVectoredExceptionHandler(handler);
  return fault_seen == 0;
}
