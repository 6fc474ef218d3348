// The seed of the ELF reader's fuzzing: a program of no library, one AVX2
// instruction in a function of its own and a trap, which the build links
// with the x86-64-v3 marker.
extern "C" void wide() { __asm__ volatile("vpaddd %ymm0, %ymm0, %ymm0"); }
extern "C" void _start() {
  wide();
  __builtin_trap();
}
