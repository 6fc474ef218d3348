// Detection can be wrong in the field: hypervisors and emulators that
// advertise AVX2 yet refuse it. A refused instruction then raises #UD, which
// the kernel delivers as SIGILL; the guard jumps back out of the faulting code.
#include "illegal_instruction_guard.h"

#include <csetjmp>
#include <csignal>

namespace {

sigjmp_buf illegal_instruction_exit;

void on_illegal_instruction(int) { siglongjmp(illegal_instruction_exit, 1); }

}  // namespace

bool run_catching_illegal_instruction(void (*body)(void*), void* context) {
  struct sigaction guard {};
  guard.sa_handler = on_illegal_instruction;
  sigemptyset(&guard.sa_mask);
  struct sigaction previous {};
  if (sigaction(SIGILL, &guard, &previous) != 0) {
    body(context);
    return true;
  }
  volatile bool completed = false;
  // Saving the signal mask lets siglongjmp unblock SIGILL, which is blocked
  // while its handler runs.
  if (sigsetjmp(illegal_instruction_exit, 1) == 0) {
    body(context);
    completed = true;
  }
  sigaction(SIGILL, &previous, nullptr);
  return completed;
}
