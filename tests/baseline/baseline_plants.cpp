// One function per instruction family the baseline check must refuse, for
// the test that proves it refuses them. Never linked into anything, never
// run: the instructions are there to be disassembled.
#define PLANT(name, instruction) \
  void name() { __asm__ volatile(instruction); }

PLANT(planted_bmi2, "shlx %eax, %eax, %eax")
PLANT(planted_bmi1, "andn %eax, %eax, %eax")
PLANT(planted_lzcnt, "lzcnt %eax, %eax")
PLANT(planted_popcnt, "popcnt %eax, %eax")
PLANT(planted_movbe, "movbe (%rsp), %eax")
PLANT(planted_sse3, "haddps %xmm0, %xmm0")
PLANT(planted_ssse3, "pshufb %xmm0, %xmm0")
PLANT(planted_sse41, "pminsd %xmm0, %xmm0")
PLANT(planted_sse42, "crc32l %eax, %eax")
PLANT(planted_avx, "vaddps %xmm0, %xmm0, %xmm0")
PLANT(planted_xgetbv, "xor %ecx, %ecx\n\txgetbv")
