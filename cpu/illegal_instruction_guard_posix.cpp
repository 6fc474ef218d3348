// The guard on POSIX systems. Detection can be wrong in the field:
// hypervisors and emulators that advertise AVX2 yet refuse it. A refused
// instruction then raises #UD, which the kernel delivers as SIGILL; the guard
// jumps back out of the faulting code.
#include <csetjmp>
#include <csignal>

#include "cpu/baseline_build.h"
#include "illegal_instruction_guard.h"

namespace {

sigjmp_buf illegal_instruction_exit;
struct sigaction previous_disposition;
volatile sig_atomic_t sigill_was_sent = 0;

// A fault the processor raised carries a positive si_code (ILL_ILLOPC and
// friends); a SIGILL that kill(), raise() or sigqueue() sent carries SI_USER,
// SI_TKILL or SI_QUEUE, all <= 0. That one is not ours to answer: it is noted
// and passed on once the caller's disposition and mask are back.
void on_illegal_instruction(int, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code > 0) {
    siglongjmp(illegal_instruction_exit, 1);
  }
  sigill_was_sent = 1;
}

}  // namespace

bool run_catching_illegal_instruction(void (*body)(void*), void* context) {
  sigset_t caller_mask;
  sigprocmask(SIG_SETMASK, nullptr, &caller_mask);
  sigill_was_sent = 0;
  volatile bool completed = false;
  // The jump point is set before the handler can ever run. siglongjmp puts
  // back the mask saved here, the caller's own.
  if (sigsetjmp(illegal_instruction_exit, 1) == 0) {
    struct sigaction guard {};
    guard.sa_sigaction = on_illegal_instruction;
    guard.sa_flags = SA_SIGINFO;
    sigemptyset(&guard.sa_mask);
    if (sigaction(SIGILL, &guard, &previous_disposition) != 0) {
      body(context);
      return true;
    }
    // A parent may hand down SIGILL blocked; a fault while it is blocked
    // kills the process outright, whatever the handler.
    sigset_t sigill;
    sigemptyset(&sigill);
    sigaddset(&sigill, SIGILL);
    sigprocmask(SIG_UNBLOCK, &sigill, nullptr);
    body(context);
    completed = true;
  }
  sigprocmask(SIG_SETMASK, &caller_mask, nullptr);
  sigaction(SIGILL, &previous_disposition, nullptr);
  if (sigill_was_sent != 0) {
    raise(SIGILL);
  }
  return completed;
}
