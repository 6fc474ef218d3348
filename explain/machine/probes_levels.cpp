// The probes of the x86-64 levels' features (see probe_functions.h).
#include <immintrin.h>
#include <stdint.h>

#include "cpu/baseline_build.h"
#include "probe_functions.h"

namespace avx_explain {

namespace {

// Volatile, so every probe loads its operands at run time and the compiler cannot treat them as
// known constants.
volatile uint32_t three = 3;
volatile uint32_t one = 1;
volatile float one_and_a_half = 1.5f;

}  // namespace

PLAIN_PROBE(probe_fpu) {
  int32_t sum = 0;
  // Adds 1.0 and 1.0 on the x87 stack and stores the 2 as an integer. FADDP and FISTP each pop
  // once, which balances the two loads.
  __asm__ volatile("fld1\n\tfld1\n\tfaddp\n\tfistpl %0" : "=m"(sum));
  return sum == 2;
}

PLAIN_PROBE(probe_cx8) {
  alignas(8) uint64_t target = 5;
  uint32_t low = 5;
  uint32_t high = 0;
  const uint32_t new_low = 7;
  const uint32_t new_high = 1;
  // EDX:EAX holds 0:5 and matches target, so ECX:EBX, 1:7, is stored: 0x100000007. A failed
  // compare would load target into EDX:EAX, hence the "+a" and "+d" operands.
  __asm__ volatile("lock cmpxchg8b %0"
                   : "+m"(target), "+a"(low), "+d"(high)
                   : "b"(new_low), "c"(new_high)
                   : "cc");
  return target == ((uint64_t{1} << 32) | 7);
}

PLAIN_PROBE(probe_cmov) {
  uint32_t value = 0;
  uint32_t source = three;
  // The compare with 3 sets ZF, so CMOVE copies source over the 0; if the move did not happen,
  // value would stay 0.
  __asm__ volatile("cmpl $3, %1\n\tcmove %1, %0" : "+r"(value) : "r"(source) : "cc");
  return value == 3;
}

PROBE(probe_mmx, "mmx") {
  alignas(8) uint64_t a = three;
  alignas(8) uint64_t result = 0;
  // MMX registers share the x87 register file. EMMS marks them empty again; without it, later x87
  // code would find its stack full.
  __asm__ volatile("movq %1, %%mm0\n\tpaddq %%mm0, %%mm0\n\tmovq %%mm0, %0\n\temms"
                   : "=m"(result)
                   : "m"(a)
                   : "mm0");
  return result == 6;
}

PLAIN_PROBE(probe_fxsr) {
  alignas(16) uint8_t area[512] = {};
  // FXSAVE needs a 512-byte area aligned to 16 and faults otherwise. The control word is its first
  // two bytes, low byte first, and FNINIT has to come before it so that the value is a known one.
  __asm__ volatile("fninit\n\tfxsave %0" : "=m"(area));
  // After FNINIT the x87 control word is 0x037f.
  return area[0] == 0x7f && area[1] == 0x03;
}

PROBE(probe_sse, "sse") {
  __m128 sum = _mm_set1_ps(one_and_a_half);
  // 1.5 + 1.5 is exact in binary, so the result can be compared with == and no tolerance.
  __asm__ volatile("addps %1, %0" : "+x"(sum) : "x"(_mm_set1_ps(one_and_a_half)));
  return _mm_cvtss_f32(sum) == 3.0f;
}

PROBE(probe_sse2, "sse2") {
  __m128i sum = _mm_set1_epi32(static_cast<int>(three));
  // PADDQ adds 64-bit lanes: 0x0000000300000003 + 0x0000000100000001 is 0x0000000400000004, whose
  // low half is the 4 checked below.
  __asm__ volatile("paddq %1, %0" : "+x"(sum) : "x"(_mm_set1_epi32(1)));
  return _mm_cvtsi128_si32(sum) == 4;
}

PROBE(probe_popcnt, "popcnt") {
  uint32_t count = 0;
  // 3 << 8 is 0x300, which has two bits set.
  uint32_t value = three << 8;
  __asm__ volatile("popcntl %1, %0" : "=r"(count) : "r"(value) : "cc");
  return count == 2;
}

PROBE(probe_sse3, "sse3") {
  __m128 pairs = _mm_set1_ps(one_and_a_half);
  // Adds neighbouring elements, so element 0 becomes 1.5 + 1.5.
  __asm__ volatile("haddps %0, %0" : "+x"(pairs));
  return _mm_cvtss_f32(pairs) == 3.0f;
}

PROBE(probe_ssse3, "ssse3") {
  // Every byte is -3, or 0xfd; PABSB turns each into 3, and the low four read together are
  // 0x03030303.
  __m128i absolute = _mm_set1_epi8(static_cast<char>(-static_cast<int>(three)));
  __asm__ volatile("pabsb %0, %0" : "+x"(absolute));
  return _mm_cvtsi128_si32(absolute) == 0x03030303;
}

PROBE(probe_sse41, "sse4.1") {
  __m128i product = _mm_set1_epi32(static_cast<int>(three));
  // The product, 300000, does not fit in 16 bits, so the check needs a real 32-bit multiply.
  __asm__ volatile("pmulld %1, %0" : "+x"(product) : "x"(_mm_set1_epi32(100000)));
  return _mm_cvtsi128_si32(product) == 300000;
}

PROBE(probe_sse42, "sse4.2") {
  __m128i greater = _mm_set1_epi32(static_cast<int>(three));
  // A signed 64-bit compare: 0x300000003 is greater than 0x100000001, so the lane becomes all
  // ones, which reads as -1.
  __asm__ volatile("pcmpgtq %1, %0" : "+x"(greater) : "x"(_mm_set1_epi32(1)));
  return _mm_cvtsi128_si32(greater) == -1;
}

PROBE(probe_avx, "avx") {
  __m256 sum;
  const __m256 x = _mm256_set1_ps(one_and_a_half);
  __asm__ volatile("vaddps %1, %1, %0" : "=x"(sum) : "x"(x));
  // Reads the upper 128 bits, the part SSE does not have, so a result right only in the lower half
  // fails.
  return _mm_cvtss_f32(_mm256_extractf128_ps(sum, 1)) == 3.0f;
}

// The instruction the report's kernel leans on: emulators gate AVX2
// unevenly, and this is the one the trial needs.
PROBE(probe_avx2, "avx2") {
  // Each element is 0x04030203, the bytes 03 02 03 04 from the lowest up. The control picks bytes
  // 3, 2, 1, 0 of the lane, giving 04 03 02 03, or 0x03020304. The upper lane is the one checked.
  const __m256i bytes = _mm256_set1_epi32(static_cast<int>(three) | 0x04030200);
  __m256i shuffled;
  __asm__ volatile("vpshufb %2, %1, %0"
                   : "=x"(shuffled)
                   : "x"(bytes), "x"(_mm256_set1_epi32(0x00010203)));
  return _mm_cvtsi128_si32(_mm256_extracti128_si256(shuffled, 1)) == 0x03020304;
}

// ANDN faults where BMI1 is absent; TZCNT does not (it runs as BSF), so its
// answer for 0, 32, is what shows it.
PROBE(probe_bmi1, "bmi") {
  uint32_t zero_count = 0;
  uint32_t zero = three - 3;
  uint32_t and_not = 0;
  __asm__ volatile("tzcntl %1, %0" : "=r"(zero_count) : "r"(zero) : "cc");
  // AT&T order: the middle operand is the one inverted, so this is ~1 & 3 = 2.
  __asm__ volatile("andnl %2, %1, %0" : "=r"(and_not) : "r"(one), "r"(three) : "cc");
  // cppcheck-suppress incorrectLogicOperator ; it does not read the asm's outputs
  return and_not == 2 && zero_count == 32;
}

PROBE(probe_bmi2, "bmi2") {
  uint32_t deposited = 0;
  const uint32_t mask = 0xf0;
  // Places the low bits of 3 at the set positions of the mask, from the lowest up: bits 0 and 1 go
  // to bits 4 and 5, giving 0x30.
  __asm__ volatile("pdepl %2, %1, %0" : "=r"(deposited) : "r"(three), "r"(mask));
  return deposited == 0x30;
}

PROBE(probe_f16c, "f16c") {
  // three - 3 adds nothing to the half-precision 1.5, but makes it depend on a run-time load.
  const __m128i half = _mm_set1_epi16(static_cast<short>(0x3e00 + three - 3));
  __m128 widened;
  __asm__ volatile("vcvtph2ps %1, %0" : "=x"(widened) : "x"(half));
  return _mm_cvtss_f32(widened) == 1.5f;
}

PROBE(probe_fma, "avx,fma") {
  __m256 result = _mm256_set1_ps(one_and_a_half);
  const __m256 x = result;
  // The 231 form multiplies the two sources and adds the destination: 1.5 * 1.5 + 1.5 = 3.75,
  // exact in binary.
  __asm__ volatile("vfmadd231ps %1, %1, %0" : "+x"(result) : "x"(x));
  return _mm_cvtss_f32(_mm256_castps256_ps128(result)) == 3.75f;
}

// LZCNT runs as BSR where it does not exist: for 1, BSR says 0, LZCNT 31.
PROBE(probe_lzcnt, "lzcnt") {
  uint32_t count = 0;
  uint32_t value = one;
  __asm__ volatile("lzcntl %1, %0" : "=r"(count) : "r"(value) : "cc");
  return count == 31;
}

PROBE(probe_movbe, "movbe") {
  // MOVBE works only between a register and memory, hence the "m" operand. The stored 0x01020303
  // is read with its bytes reversed, as 0x03030201.
  volatile uint32_t stored = 0x01020300 | three;
  uint32_t swapped = 0;
  __asm__ volatile("movbel %1, %0" : "=r"(swapped) : "m"(stored));
  return swapped == 0x03030201;
}

// XGETBV exists only once the OS has set OSXSAVE; bit 0 (x87) is always on.
PROBE(probe_xsave, "xsave") {
  uint32_t low = 0;
  uint32_t high = 0;
  // ECX = 0 selects XCR0, which comes back in EDX:EAX.
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (low & 1) != 0;
}

PROBE(probe_avx512f, "avx512f") {
  __m512i sum;
  __asm__ volatile("vpaddd %2, %1, %0"
                   : "=v"(sum)
                   : "v"(_mm512_set1_epi32(static_cast<int>(three))), "v"(_mm512_set1_epi32(1)));
  // The compare gives one mask bit per element, so all sixteen sums must be 4.
  return _mm512_cmpeq_epi32_mask(sum, _mm512_set1_epi32(4)) == 0xffff;
}

PROBE(probe_avx512bw, "avx512bw") {
  __m512i sum;
  __asm__ volatile("vpaddb %2, %1, %0"
                   : "=v"(sum)
                   : "v"(_mm512_set1_epi8(static_cast<char>(three))), "v"(_mm512_set1_epi8(1)));
  return _mm512_cmpeq_epi8_mask(sum, _mm512_set1_epi8(4)) == ~0ull;
}

PROBE(probe_avx512cd, "avx512cd") {
  __m512i conflicts;
  // Bit j of element i is set when an earlier element j equals it, so element 3 gets 0b111, or
  // 0x7. The expected list starts at element 15, as _mm512_set_epi32 takes the highest first.
  __asm__ volatile("vpconflictd %1, %0"
                   : "=v"(conflicts)
                   : "v"(_mm512_set1_epi32(static_cast<int>(three))));
  // All elements equal: element i conflicts with every element before it.
  const __m512i expected = _mm512_set_epi32(0x7fff, 0x3fff, 0x1fff, 0xfff, 0x7ff, 0x3ff, 0x1ff,
                                            0xff, 0x7f, 0x3f, 0x1f, 0xf, 0x7, 0x3, 0x1, 0x0);
  return _mm512_cmpeq_epi32_mask(conflicts, expected) == 0xffff;
}

PROBE(probe_avx512dq, "avx512dq") {
  __m512i product;
  // Keeps the low 64 bits of each product; 3000000000000 needs more than 32, so a 32-bit multiply
  // could not give it.
  __asm__ volatile("vpmullq %2, %1, %0"
                   : "=v"(product)
                   : "v"(_mm512_set1_epi64(static_cast<long long>(three))),
                     "v"(_mm512_set1_epi64(1000000000000LL)));
  return _mm512_cmpeq_epi64_mask(product, _mm512_set1_epi64(3000000000000LL)) == 0xff;
}

// A masked operation on YMM registers exists only in the EVEX encoding,
// which is AVX512VL's.
PROBE(probe_avx512vl, "avx512f,avx512vl") {
  // Must start as zero and be a "+v" operand: elements the mask leaves out keep the old
  // destination value. Mask 0x0f writes 3 + 1 to elements 0 to 3, and the upper half stays 0.
  __m256i sum = _mm256_setzero_si256();
  const __mmask8 low_half = 0x0f;
  __asm__ volatile("vpaddd %2, %1, %0%{%3%}"
                   : "+v"(sum)
                   : "v"(_mm256_set1_epi32(static_cast<int>(three))), "v"(_mm256_set1_epi32(1)),
                     "Yk"(low_half));
  return _mm_cvtsi128_si32(_mm256_castsi256_si128(sum)) == 4 &&
         _mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1)) == 0;
}

#if defined(__x86_64__)
PLAIN_PROBE(probe_lm) {
  uint64_t wide = three;
  // Bits 40 and 41 exist only in a 64-bit register.
  __asm__ volatile("shlq $40, %0" : "+r"(wide));
  return wide == (uint64_t{3} << 40);
}

PROBE(probe_cmpxchg16b, "cx16") {
  alignas(16) uint64_t target[2] = {5, 0};
  uint64_t low = 5;
  uint64_t high = 0;
  // The operand must be aligned to 16 bytes or the instruction faults. RDX:RAX, 0:5, matches
  // target, so RCX:RBX, 1:7, is stored with the low half in target[0].
  __asm__ volatile("lock cmpxchg16b %0"
                   : "+m"(target), "+a"(low), "+d"(high)
                   : "b"(uint64_t{7}), "c"(uint64_t{1})
                   : "cc");
  return target[0] == 7 && target[1] == 1;
}

// In 64-bit mode LAHF and SAHF exist only where CPUID says so.
PROBE(probe_lahf_sahf, "sahf") {
  uint32_t flags_in_ah = 0;
  // The compare comes right before LAHF because XOR sets flags too. LAHF writes AH, bits 8 to 15
  // of EAX, where ZF is bit 6. The "eax" clobber keeps the input out of the register zeroed first.
  __asm__ volatile("xorl %%eax, %%eax\n\tcmpl $3, %1\n\tlahf\n\tmovl %%eax, %0"
                   : "=r"(flags_in_ah)
                   : "r"(three)
                   : "eax", "cc");
  return ((flags_in_ah >> 8) & 0x40) != 0;  // ZF
}
#else
NO_PROBE(probe_lm)
NO_PROBE(probe_cmpxchg16b)
NO_PROBE(probe_lahf_sahf)
#endif

}  // namespace avx_explain
