// A program that uses nothing beyond the baseline but is linked with
// -z x86-64-v3: its x86 ISA marker makes glibc's loader refuse it on a
// processor below that level, before any of its code runs.
#include <cstdio>

int main() {
  printf("ran\n");
  return 0;
}
