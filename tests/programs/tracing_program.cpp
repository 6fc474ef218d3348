// A program that uses ptrace, as debuggers and tracers do: it asks to be
// traced by its parent and prints what the system answered.
#include <sys/ptrace.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main() {
  if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
    printf("ptrace: %s\n", strerror(errno));
    return 1;
  }
  puts("ptrace: traced");
  return 0;
}
