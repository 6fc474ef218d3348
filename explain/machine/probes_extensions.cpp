// The probes of the extensions beyond the levels (see probe_functions.h).
// Their inputs and results are chosen so that the instruction's own work
// shows: a round of AES on zeros, a carry-less 3 x 3, a dot product.
#include <immintrin.h>
#include <stdint.h>

#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"
#include "probe_functions.h"

namespace avx_explain {

namespace {

volatile uint32_t three = 3;
volatile uint32_t one = 1;
volatile float one_and_a_half = 1.5f;
volatile uint32_t all_ones = 0xffffffff;

// One round of AES on a zero state with a zero key: every byte becomes
// SubBytes(0), 0x63, which the columns' mixing leaves as it is.
constexpr uint32_t aes_round_of_zero = 0x63636363;

}  // namespace

PROBE(probe_aes, "sse2,aes") {
  __m128i state = _mm_set1_epi32(static_cast<int>(three - 3));
  __asm__ volatile("aesenc %1, %0" : "+x"(state) : "x"(_mm_setzero_si128()));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(state)) == aes_round_of_zero;
}

// Carry-less, 3 x 3 is 5 (0b11 x 0b11 = 0b101).
PROBE(probe_pclmulqdq, "sse2,pclmul") {
  __m128i product = _mm_set1_epi32(static_cast<int>(three));
  __asm__ volatile("pclmulqdq $0, %1, %0" : "+x"(product) : "x"(_mm_set1_epi32(3)));
  return _mm_cvtsi128_si32(product) == 5;
}

// A processor whose random-number unit has failed answers all ones, or
// zero, with the carry set, every time: a wrong answer, not a random one.
PROBE(probe_rdrand, "rdrnd") {
  int stuck_answers = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint32_t value = 0;
    uint8_t ready = 0;
    __asm__ volatile("rdrand %0\n\tsetc %1" : "=r"(value), "=qm"(ready) : : "cc");
    stuck_answers += ready != 0 && (value == all_ones || value == 0) ? 1 : 0;
  }
  return stuck_answers < 3;
}

PROBE(probe_rdseed, "rdseed") {
  int stuck_answers = 0;
  for (int attempt = 0; attempt < 3; ++attempt) {
    uint32_t value = 0;
    uint8_t ready = 0;
    __asm__ volatile("rdseed %0\n\tsetc %1" : "=r"(value), "=qm"(ready) : : "cc");
    stuck_answers += ready != 0 && (value == all_ones || value == 0) ? 1 : 0;
  }
  return stuck_answers < 3;
}

// ADCX adds the carry: 3 + 1 + 1.
PROBE(probe_adx, "adx") {
  uint32_t sum = three;
  __asm__ volatile("stc\n\tadcxl %1, %0" : "+r"(sum) : "r"(one) : "cc");
  return sum == 5;
}

// SHA1MSG1's low dword is the second source's third dword XORed with the
// first source's low one: 5 ^ 3.
PROBE(probe_sha, "sse2,sha") {
  __m128i words = _mm_set_epi32(0, 0, 0, static_cast<int>(three));
  __asm__ volatile("sha1msg1 %1, %0" : "+x"(words) : "x"(_mm_set_epi32(0, 5, 0, 0)));
  return _mm_cvtsi128_si32(words) == 6;
}

// In GF(2^8), 3 x 3 is 5, below the reducing polynomial.
PROBE(probe_gfni, "sse2,gfni") {
  __m128i product = _mm_set1_epi8(static_cast<char>(three));
  __asm__ volatile("gf2p8mulb %1, %0" : "+x"(product) : "x"(_mm_set1_epi8(3)));
  return (_mm_cvtsi128_si32(product) & 0xff) == 5;
}

PROBE(probe_vaes, "avx2,vaes") {
  __m256i state = _mm256_set1_epi32(static_cast<int>(three - 3));
  __asm__ volatile("vaesenc %1, %0, %0" : "+x"(state) : "x"(_mm256_setzero_si256()));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(state, 1))) ==
         aes_round_of_zero;
}

PROBE(probe_vpclmulqdq, "avx2,vpclmulqdq") {
  __m256i product = _mm256_set1_epi32(static_cast<int>(three));
  __asm__ volatile("vpclmulqdq $0, %1, %0, %0" : "+x"(product) : "x"(_mm256_set1_epi32(3)));
  return _mm_cvtsi128_si32(_mm256_extracti128_si256(product, 1)) == 5;
}

// Four unsigned bytes of 1 by four signed bytes of 3, summed: 12.
PROBE(probe_avx_vnni, "avx2,avxvnni") {
  __m256i sum = _mm256_setzero_si256();
  __asm__ volatile("%{vex%} vpdpbusd %2, %1, %0"
                   : "+x"(sum)
                   : "x"(_mm256_set1_epi8(static_cast<char>(one))),
                     "x"(_mm256_set1_epi8(static_cast<char>(three))));
  return _mm_cvtsi128_si32(_mm256_extracti128_si256(sum, 1)) == 12;
}

PROBE(probe_avx512ifma, "avx512f,avx512ifma") {
  __m512i sum = _mm512_setzero_si512();
  __asm__ volatile("vpmadd52luq %2, %1, %0"
                   : "+v"(sum)
                   : "v"(_mm512_set1_epi64(static_cast<long long>(three))),
                     "v"(_mm512_set1_epi64(5)));
  return _mm512_cmpeq_epi64_mask(sum, _mm512_set1_epi64(15)) == 0xff;
}

// Byte 3 of each dword 0x04030200 is 4.
PROBE(probe_avx512vbmi, "avx512f,avx512bw,avx512vbmi") {
  __m512i permuted;
  __asm__ volatile("vpermb %2, %1, %0"
                   : "=v"(permuted)
                   : "v"(_mm512_set1_epi8(static_cast<char>(three))),
                     "v"(_mm512_set1_epi32(0x04030200)));
  return _mm512_cmpeq_epi32_mask(permuted, _mm512_set1_epi32(0x04040404)) == 0xffff;
}

// (3 << 8) | (0x01000000 >> 24).
PROBE(probe_avx512vbmi2, "avx512f,avx512vbmi2") {
  __m512i shifted;
  __asm__ volatile("vpshldd $8, %2, %1, %0"
                   : "=v"(shifted)
                   : "v"(_mm512_set1_epi32(static_cast<int>(three))),
                     "v"(_mm512_set1_epi32(0x01000000)));
  return _mm512_cmpeq_epi32_mask(shifted, _mm512_set1_epi32(0x301)) == 0xffff;
}

PROBE(probe_avx512vnni, "avx512f,avx512vnni") {
  __m512i sum = _mm512_setzero_si512();
  __asm__ volatile("vpdpbusd %2, %1, %0"
                   : "+v"(sum)
                   : "v"(_mm512_set1_epi8(static_cast<char>(one))),
                     "v"(_mm512_set1_epi8(static_cast<char>(three))));
  return _mm512_cmpeq_epi32_mask(sum, _mm512_set1_epi32(12)) == 0xffff;
}

PROBE(probe_avx512bitalg, "avx512f,avx512bw,avx512bitalg") {
  __m512i counts;
  __asm__ volatile("vpopcntb %1, %0"
                   : "=v"(counts)
                   : "v"(_mm512_set1_epi8(static_cast<char>(three))));
  return _mm512_cmpeq_epi32_mask(counts, _mm512_set1_epi32(0x02020202)) == 0xffff;
}

PROBE(probe_avx512vpopcntdq, "avx512f,avx512vpopcntdq") {
  __m512i counts;
  __asm__ volatile("vpopcntd %1, %0"
                   : "=v"(counts)
                   : "v"(_mm512_set1_epi32(static_cast<int>(three))));
  return _mm512_cmpeq_epi32_mask(counts, _mm512_set1_epi32(2)) == 0xffff;
}

// 1.5 as bfloat16 is 0x3fc0.
PROBE(probe_avx512bf16, "avx512f,avx512bf16") {
  __m512i halves;
  const __m512 value = _mm512_set1_ps(one_and_a_half);
  __asm__ volatile("vcvtne2ps2bf16 %2, %1, %0" : "=v"(halves) : "v"(value), "v"(value));
  return _mm512_cmpeq_epi32_mask(halves, _mm512_set1_epi32(0x3fc03fc0)) == 0xffff;
}

// In half precision 1.5 is 0x3e00, and 1.5 + 1.5 = 3.0 is 0x4200.
PROBE(probe_avx512fp16, "avx512f,avx512bw,avx512fp16") {
  __m512i sum;
  const __m512i value = _mm512_set1_epi16(static_cast<short>(0x3e00 + three - 3));
  __asm__ volatile("vaddph %1, %1, %0" : "=v"(sum) : "v"(value));
  return _mm512_cmpeq_epi32_mask(sum, _mm512_set1_epi32(0x42004200)) == 0xffff;
}

// Equal elements: every one of each source meets one of the other.
PROBE(probe_avx512vp2intersect, "avx512f,avx512vp2intersect") {
  uint32_t first = 0;
  uint32_t second = 0;
  const __m512i value = _mm512_set1_epi32(static_cast<int>(three));
  __asm__ volatile("vp2intersectd %2, %2, %%k2\n\tkmovw %%k2, %0\n\tkmovw %%k3, %1"
                   : "=r"(first), "=r"(second)
                   : "v"(value)
                   : "k2", "k3");
  return first == 0xffff && second == 0xffff;
}

#if defined(__x86_64__)
namespace {

// Palette 1 with three tiles of 16 rows of 64 bytes.
struct alignas(64) tile_configuration {
  uint8_t palette = 1;
  uint8_t start_row = 0;
  uint8_t reserved[14] = {};
  uint16_t bytes_per_row[16] = {64, 64, 64};
  uint8_t rows[16] = {16, 16, 16};
};

struct alignas(64) tile_rows {
  int32_t values[16][16];
};

}  // namespace

PROBE(probe_amx_tile, "amx-tile") {
  const tile_configuration configuration;
  alignas(64) static tile_rows stored;
  stored.values[0][0] = static_cast<int32_t>(three);
  __asm__ volatile(
      "ldtilecfg %1\n\ttilezero %%tmm0\n\tmovl $64, %%eax\n\ttilestored %%tmm0, (%0,%%rax,1)\n\t"
      "tilerelease"
      :
      : "r"(stored.values), "m"(configuration)
      : "rax", "memory");
  return stored.values[0][0] == 0;
}

// Zero tiles multiplied into a zero tile stay zero; a 3 put in first shows
// the result was stored.
PROBE(probe_amx_int8, "amx-tile,amx-int8") {
  const tile_configuration configuration;
  alignas(64) static tile_rows stored;
  stored.values[0][0] = static_cast<int32_t>(three);
  __asm__ volatile(
      "ldtilecfg %1\n\ttilezero %%tmm0\n\ttilezero %%tmm1\n\ttilezero %%tmm2\n\t"
      "tdpbssd %%tmm2, %%tmm1, %%tmm0\n\tmovl $64, %%eax\n\t"
      "tilestored %%tmm0, (%0,%%rax,1)\n\ttilerelease"
      :
      : "r"(stored.values), "m"(configuration)
      : "rax", "memory");
  return stored.values[0][0] == 0;
}

PROBE(probe_amx_bf16, "amx-tile,amx-bf16") {
  const tile_configuration configuration;
  alignas(64) static tile_rows stored;
  stored.values[0][0] = static_cast<int32_t>(three);
  __asm__ volatile(
      "ldtilecfg %1\n\ttilezero %%tmm0\n\ttilezero %%tmm1\n\ttilezero %%tmm2\n\t"
      "tdpbf16ps %%tmm2, %%tmm1, %%tmm0\n\tmovl $64, %%eax\n\t"
      "tilestored %%tmm0, (%0,%%rax,1)\n\ttilerelease"
      :
      : "r"(stored.values), "m"(configuration)
      : "rax", "memory");
  return stored.values[0][0] == 0;
}

// Read the FS base, which the kernel lets a program read once it has
// enabled FSGSBASE; 64-bit mode only.
PROBE(probe_fsgsbase, "fsgsbase") {
  uint64_t base = 0;
  __asm__ volatile("rdfsbase %0" : "=r"(base));
  return base != 0;
}
#else
NO_PROBE(probe_amx_tile)
NO_PROBE(probe_amx_int8)
NO_PROBE(probe_amx_bf16)
NO_PROBE(probe_fsgsbase)
#endif

// EXTRQ takes four bits at bit 0 of 0x13: 3.
PROBE(probe_sse4a, "sse4a") {
  __m128i field = _mm_set_epi32(0, 0, 0, static_cast<int>(three) + 0x10);
  __asm__ volatile("extrq $0, $4, %0" : "+x"(field));
  return _mm_cvtsi128_si32(field) == 3;
}

// 1.5 x 1.5 + 1.5.
PROBE(probe_fma4, "avx,fma4") {
  __m256 result;
  const __m256 value = _mm256_set1_ps(one_and_a_half);
  __asm__ volatile("vfmaddps %1, %1, %1, %0" : "=x"(result) : "x"(value));
  return _mm_cvtss_f32(_mm256_castps256_ps128(result)) == 3.75f;
}

// XOP's and TBM's encodings begin with POP's opcode, which an emulator
// without them runs as a POP of a register, and then whatever follows:
// they are probed only where CPUID claims them.
__attribute__((noinline)) int probe_xop_instruction();
__attribute__((noinline)) int probe_tbm_instruction();

PLAIN_PROBE(probe_xop) {
  return avx_report::feature_claimed(avx_report::feature_xop) == 1 ? probe_xop_instruction() : -1;
}

PLAIN_PROBE(probe_tbm) {
  return avx_report::feature_claimed(avx_report::feature_tbm) == 1 ? probe_tbm_instruction() : -1;
}

// 0x01000003 rotated left by 8.
PROBE(probe_xop_instruction, "avx,xop") {
  __m128i rotated;
  __asm__ volatile("vprotd $8, %1, %0"
                   : "=x"(rotated)
                   : "x"(_mm_set1_epi32(static_cast<int>(three) | 0x01000000)));
  return _mm_cvtsi128_si32(rotated) == 0x00000301;
}

// BLCFILL: x & (x + 1), 11 & 12.
PROBE(probe_tbm_instruction, "tbm") {
  uint32_t filled = 0;
  __asm__ volatile("blcfilll %1, %0" : "=r"(filled) : "r"(three + 8) : "cc");
  return filled == 8;
}

NO_PROBE(probe_lwp)
NO_PROBE(probe_prefetchw)

PROBE(probe_monitorx, "mwaitx") {
  static volatile uint64_t watched = 0;
  __asm__ volatile("monitorx" : : "a"(&watched), "c"(0), "d"(0));
  return watched == 0;
}

PLAIN_PROBE(probe_rdtscp) {
  uint32_t low = 0;
  uint32_t high = 0;
  uint32_t processor = 0;
  __asm__ volatile("rdtscp" : "=a"(low), "=d"(high), "=c"(processor));
  return (static_cast<uint64_t>(high) << 32 | low) != 0;
}

// 1.5 + 1.5 in each single-precision half of an MMX register.
PROBE(probe_amd3dnow, "3dnow") {
  alignas(8) float pair[2] = {one_and_a_half, one_and_a_half};
  __asm__ volatile("movq %0, %%mm0\n\tpfadd %%mm0, %%mm0\n\tmovq %%mm0, %0\n\tfemms"
                   : "+m"(pair)
                   :
                   : "mm0");
  return pair[0] == 3.0f && pair[1] == 3.0f;
}

// PSWAPD swaps the two halves.
PROBE(probe_amd3dnowext, "3dnowa") {
  alignas(8) uint32_t pair[2] = {three, 5};
  __asm__ volatile("movq %0, %%mm0\n\tpswapd %%mm0, %%mm1\n\tmovq %%mm1, %0\n\tfemms"
                   : "+m"(pair)
                   :
                   : "mm0", "mm1");
  return pair[0] == 5 && pair[1] == 3;
}

PLAIN_PROBE(probe_clflush) {
  static volatile uint32_t line = 3;
  __asm__ volatile("clflush %0" : "+m"(line));
  return line == 3;
}

// MONITOR and MWAIT are the kernel's unless it lets programs use them.
NO_PROBE(probe_monitor)
// HLE is a pair of prefixes, which other processors ignore.
NO_PROBE(probe_hle)

// XTEST tells whether a transaction runs: it does not here.
PROBE(probe_rtm, "rtm") {
  uint8_t not_in_transaction = 0;
  __asm__ volatile("xtest\n\tsetz %0" : "=qm"(not_in_transaction) : : "cc");
  return not_in_transaction != 0;
}

NO_PROBE(probe_sgx)

PROBE(probe_clflushopt, "clflushopt") {
  static volatile uint32_t line = 3;
  __asm__ volatile("clflushopt %0" : "+m"(line));
  return line == 3;
}

PROBE(probe_clwb, "clwb") {
  static volatile uint32_t line = 3;
  __asm__ volatile("clwb %0" : "+m"(line));
  return line == 3;
}

// Xeon Phi's, on no machine these probes could be checked on.
NO_PROBE(probe_avx512pf)
NO_PROBE(probe_avx512er)
NO_PROBE(probe_avx512_4vnniw)
NO_PROBE(probe_avx512_4fmaps)
// Prefetches and hints that other processors run as NOPs.
NO_PROBE(probe_prefetchwt1)
NO_PROBE(probe_cldemote)

// Access to every key is allowed for key 0's pages, which are all there are.
PROBE(probe_pku, "pku") {
  uint32_t rights = all_ones;
  __asm__ volatile("rdpkru" : "=a"(rights) : "c"(0) : "rdx");
  return (rights & 3) == 0;
}

// TPAUSE's encoding is one that older processors run as MFENCE.
NO_PROBE(probe_waitpkg)

// Shadow stacks, indirect-branch tracking and the rest are the kernel's to
// turn on, and their first instructions run as NOPs where they are off.
NO_PROBE(probe_shstk)
NO_PROBE(probe_ibt)

PROBE(probe_rdpid, "rdpid") {
  uintptr_t processor = ~uintptr_t{0};
  __asm__ volatile("rdpid %0" : "=r"(processor));
  return processor != ~uintptr_t{0};
}

NO_PROBE(probe_keylocker)

PROBE(probe_movdiri, "movdiri") {
  static uint32_t stored = 0;
  __asm__ volatile("movdiri %1, %0" : "=m"(stored) : "r"(three));
  return stored == 3;
}

PROBE(probe_movdir64b, "movdir64b") {
  alignas(64) static uint32_t source[16] = {};
  alignas(64) static uint32_t destination[16] = {};
  source[15] = three;
  __asm__ volatile("movdir64b (%1), %0" : : "r"(destination), "r"(source) : "memory");
  return destination[15] == 3;
}

NO_PROBE(probe_enqcmd)
NO_PROBE(probe_uintr)

PROBE(probe_serialize, "serialize") {
  __asm__ volatile("serialize" ::: "memory");
  return 1;
}

NO_PROBE(probe_tsxldtrk)
NO_PROBE(probe_pconfig)
NO_PROBE(probe_hreset)

// Into areas XSAVE's alignment allows. A component in its first state may
// be left out (that is what these two are for), but XSAVEOPT always saves
// MXCSR with the SSE state, and XSAVEC always marks its header compacted
// (XCOMP_BV bit 63).
PROBE(probe_xsaveopt, "xsave,xsaveopt") {
  alignas(64) static uint8_t area[4096];
  constexpr int mxcsr = 24;
  area[mxcsr] = area[mxcsr + 1] = 0;
  __asm__ volatile("xsaveopt %0" : "+m"(area) : "a"(2), "d"(0));
  return (area[mxcsr] | area[mxcsr + 1]) != 0;
}

PROBE(probe_xsavec, "xsave,xsavec") {
  alignas(64) static uint8_t area[4096];
  constexpr int compaction_byte = 512 + 15;
  area[compaction_byte] = 0;
  __asm__ volatile("xsavec %0" : "+m"(area) : "a"(2), "d"(0));
  return (area[compaction_byte] & 0x80) != 0;
}

NO_PROBE(probe_xsaves)

// CLZERO zeroes the cache line its address falls in.
PROBE(probe_clzero, "clzero") {
  alignas(64) static uint32_t line[16];
  line[15] = three;
  __asm__ volatile("clzero" : : "a"(line) : "memory");
  return line[15] == 0;
}

PLAIN_PROBE(probe_rdpru) {
  uint32_t low = 0;
  uint32_t high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xfd" : "=a"(low), "=d"(high) : "c"(0));  // rdpru
  return 1;
}

NO_PROBE(probe_mcommit)
NO_PROBE(probe_wbnoinvd)
// Beyond what Zydis 4.0 and this assembler decode: claimed and enabled
// alone.
NO_PROBE(probe_avx_ifma)
NO_PROBE(probe_avx_vnni_int8)
NO_PROBE(probe_avx_ne_convert)
NO_PROBE(probe_avx10)
NO_PROBE(probe_apx)

}  // namespace avx_explain
