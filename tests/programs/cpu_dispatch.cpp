// A program that chooses its code by what CPUID says, as libraries do:
// its AVX2 path where the processor and the system have AVX2, its SSE2
// path elsewhere. It prints the path it took, after executing one
// instruction of it.
#include <cstdio>

namespace {

__attribute__((noinline)) void avx2_path() { __asm__ volatile("vpaddd %ymm1, %ymm1, %ymm1"); }
__attribute__((noinline)) void sse2_path() { __asm__ volatile("paddd %xmm1, %xmm1"); }

}  // namespace

int main() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    avx2_path();
    puts("avx2 path");
  } else {
    sse2_path();
    puts("sse2 path");
  }
  return 0;
}
