/* The fixture project's one program:
 *   sums plain        adds in general-purpose registers
 *   sums avx2         adds with one AVX2 instruction
 *   sums count ARGS   status 0 when given three arguments */
#include <stdio.h>
#include <string.h>

__attribute__((noinline)) static int avx2_sum(void) {
  __asm__ volatile("vpaddd %ymm1, %ymm1, %ymm1");
  return 0;
}

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "plain") == 0) {
    volatile int a = 2;
    return a + 2 == 4 ? 0 : 1;
  }
  if (argc > 1 && strcmp(argv[1], "avx2") == 0) {
    return avx2_sum();
  }
  if (argc > 1 && strcmp(argv[1], "count") == 0) {
    return argc == 5 ? 0 : 1;
  }
  fprintf(stderr, "usage: sums plain | avx2 | count ARGS\n");
  return 2;
}
