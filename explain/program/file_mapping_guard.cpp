// One SIGBUS handler for the process, installed at the first guarded call
// and kept; each thread keeps its own chain of guarded calls, innermost
// first, which the handler reads. siglongjmp out of a fault is safe here
// because the guarded code only reads the mapping: a fault never lands
// inside the allocator or a lock.
#include "file_mapping_guard.h"

#include <pthread.h>

#include <csetjmp>
#include <csignal>

#include "cpu/baseline_build.h"

namespace {

struct guarded_call {
  sigjmp_buf jump;
  uintptr_t start;
  size_t size;
  guarded_call* outer;
};

thread_local guarded_call* innermost = nullptr;
struct sigaction previous_action;
pthread_once_t installed = PTHREAD_ONCE_INIT;

// A fault the processor raised carries a positive si_code (BUS_ADRERR for
// a page beyond the file's end); a SIGBUS kill() or raise() sent carries
// one <= 0 and is not a read at all.
void on_bus_error(int, siginfo_t* info, void*) {
  if (info->si_code > 0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    for (guarded_call* call = innermost; call != nullptr; call = call->outer) {
      if (at - call->start < call->size) {
        siglongjmp(call->jump, 1);
      }
    }
  }
  // Not ours: the action from before, for this signal and every later one.
  // A fault comes back when the instruction runs again; a sent signal is
  // sent again, to arrive once this handler returns.
  sigaction(SIGBUS, &previous_action, nullptr);
  if (info->si_code <= 0) {
    raise(SIGBUS);
  }
}

void install_handler() {
  struct sigaction action {};
  action.sa_sigaction = on_bus_error;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &previous_action);
}

}  // namespace

bool run_guarded(const uint8_t* start, size_t size, void (*body)(void*), void* context) {
  pthread_once(&installed, install_handler);
  // A parent may hand down SIGBUS blocked, and a fault while it is blocked
  // kills the process whatever the handler: unblocked for the call, as the
  // jump point saves it.
  sigset_t bus_error;
  sigemptyset(&bus_error);
  sigaddset(&bus_error, SIGBUS);
  sigset_t caller_mask;
  pthread_sigmask(SIG_UNBLOCK, &bus_error, &caller_mask);
  guarded_call call;
  call.start = reinterpret_cast<uintptr_t>(start);
  call.size = size;
  call.outer = innermost;
  volatile bool completed = false;
  if (sigsetjmp(call.jump, 1) == 0) {
    innermost = &call;
    body(context);
    completed = true;
  }
  innermost = call.outer;
  pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr);
  return completed;
}
