// Starts a program with SIGILL blocked in its signal mask, as a parent may
// hand it down: with_sigill_blocked PROGRAM [ARGS...]
#include <unistd.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: with_sigill_blocked PROGRAM [ARGS...]\n");
    return 2;
  }
  sigset_t sigill;
  sigemptyset(&sigill);
  sigaddset(&sigill, SIGILL);
  if (sigprocmask(SIG_BLOCK, &sigill, nullptr) != 0) {
    perror("with_sigill_blocked: sigprocmask");
    return 2;
  }
  execvp(argv[1], argv + 1);
  perror("with_sigill_blocked: exec");
  return 127;
}
