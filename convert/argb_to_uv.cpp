// The AVX2 ARGB to UV row kernel. Only this function is compiled for AVX2;
// the rest of the program stays baseline x86-64 and calls it after the CPU
// flag set has vouched for AVX2.
//
// Each block's value is rounded twice, bytewise: rows first, then the pixel
// pair. A pixel of block values [B G R A], and the same pixel rotated to
// [R A B G], each weighed by one vpmaddubsw and added, give the block's two
// sums in one dword: word 0 = 112 B - 74 G - 38 R (U), word 1 =
// 112 R - 94 G - 18 B (V). No partial sum leaves +-28560, so nothing
// saturates or wraps, and the sample, (S >> 8) + 128 modulo 256, is the
// high byte of S with its top bit flipped: no shift, no pack.
#include "argb_to_uv.h"

#include <immintrin.h>

// The file as a whole stays baseline; only the kernel below is AVX2.
#include "cpu/baseline_build.h"

namespace avx_report {

namespace {

// clang-format off
// Per pixel, weights for [B G R A] and for the rotated [R A B G].
alignas(32) const int8_t bgra_weights[32] = {
    112, -74, 112, 0,   112, -74, 112, 0,   112, -74, 112, 0,   112, -74, 112, 0,
    112, -74, 112, 0,   112, -74, 112, 0,   112, -74, 112, 0,   112, -74, 112, 0};
alignas(32) const int8_t rabg_weights[32] = {
    -38, 0, -18, -94,   -38, 0, -18, -94,   -38, 0, -18, -94,   -38, 0, -18, -94,
    -38, 0, -18, -94,   -38, 0, -18, -94,   -38, 0, -18, -94,   -38, 0, -18, -94};
// [B G R A] to [R A B G] in every pixel.
alignas(32) const int8_t rotate_to_rabg[32] = {
    2, 3, 0, 1,   6, 7, 4, 5,   10, 11, 8, 9,   14, 15, 12, 13,
    2, 3, 0, 1,   6, 7, 4, 5,   10, 11, 8, 9,   14, 15, 12, 13};
// The high bytes of the U and V words (bytes 1 and 3 of each block's dword)
// of one sums vector, per 128-bit half: U to bytes 0-3 and V to bytes 8-11;
// of the next sums vector, U to bytes 4-7 and V to 12-15. -1 clears a byte.
alignas(32) const int8_t gather_first_sums[32] = {
    1, 5, 9, 13,   -1, -1, -1, -1,   3, 7, 11, 15,   -1, -1, -1, -1,
    1, 5, 9, 13,   -1, -1, -1, -1,   3, 7, 11, 15,   -1, -1, -1, -1};
alignas(32) const int8_t gather_second_sums[32] = {
    -1, -1, -1, -1,   1, 5, 9, 13,   -1, -1, -1, -1,   3, 7, 11, 15,
    -1, -1, -1, -1,   1, 5, 9, 13,   -1, -1, -1, -1,   3, 7, 11, 15};
// clang-format on

struct kernel_constants {
  __m256i bgra_weights, rabg_weights, rotate, gather_first, gather_second, flip;
};

// 32 pixels of both rows, averaged vertically: 8 pixels per vector, as
// pixels 0-3 in the low half and 4-7 in the high half of each. Named
// members, not an array: a compiler that does not unroll a loop over an
// array keeps the array in memory, and every step then stores and reloads
// its pixels.
struct row_pair_quarter {
  __m256i pixels_0_7, pixels_8_15, pixels_16_23, pixels_24_31;
};

__attribute__((target("avx2"), always_inline)) inline __m256i load(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"), always_inline)) inline __m256i average(const uint8_t* row0,
                                                                      const uint8_t* row1) {
  return _mm256_avg_epu8(load(row0), load(row1));
}

__attribute__((target("avx2"), always_inline)) inline row_pair_quarter average_rows(
    const uint8_t* row0, const uint8_t* row1) {
  return {average(row0, row1), average(row0 + 32, row1 + 32), average(row0 + 64, row1 + 64),
          average(row0 + 96, row1 + 96)};
}

// 16 pixels to 8 blocks: the even and the odd pixels of each 128-bit half,
// averaged. Blocks 0, 1, 4, 5 in the low half, 2, 3, 6, 7 in the high one.
__attribute__((target("avx2"), always_inline)) inline __m256i average_pairs(__m256i pixels_0_7,
                                                                            __m256i pixels_8_15) {
  const __m256 low = _mm256_castsi256_ps(pixels_0_7);
  const __m256 high = _mm256_castsi256_ps(pixels_8_15);
  return _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(low, high, 0x88)),
                         _mm256_castps_si256(_mm256_shuffle_ps(low, high, 0xdd)));
}

// Each block's [U sum, V sum] words in its dword.
__attribute__((target("avx2"), always_inline)) inline __m256i block_sums(
    __m256i blocks, const kernel_constants& k) {
  return _mm256_add_epi16(
      _mm256_maddubs_epi16(blocks, k.bgra_weights),
      _mm256_maddubs_epi16(_mm256_shuffle_epi8(blocks, k.rotate), k.rabg_weights));
}

// The samples of 32 pixels, per 128-bit half: the low one holds U and V of
// blocks 0, 1, 4, 5, 8, 9, 12, 13 (U in bytes 0-7, V in 8-15), the high one
// those of blocks 2, 3, 6, 7, 10, 11, 14, 15; top bits not yet flipped.
__attribute__((target("avx2"), always_inline)) inline __m256i quarter_samples(
    const row_pair_quarter& averaged, const kernel_constants& k) {
  const __m256i sums_0_7 = block_sums(average_pairs(averaged.pixels_0_7, averaged.pixels_8_15), k);
  const __m256i sums_8_15 =
      block_sums(average_pairs(averaged.pixels_16_23, averaged.pixels_24_31), k);
  return _mm256_or_si256(_mm256_shuffle_epi8(sums_0_7, k.gather_first),
                         _mm256_shuffle_epi8(sums_8_15, k.gather_second));
}

// Two quarters, 64 pixels, to U and V rows of 32 samples in block order:
// the halves' words interleave as blocks 0, 1 | 2, 3 | 4, 5 ...
__attribute__((target("avx2"), always_inline)) inline void store_half(__m256i first, __m256i second,
                                                                      uint8_t* u_row,
                                                                      uint8_t* v_row,
                                                                      const kernel_constants& k) {
  const __m256i low_halves = _mm256_permute2x128_si256(first, second, 0x20);
  const __m256i high_halves = _mm256_permute2x128_si256(first, second, 0x31);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(u_row),
                      _mm256_xor_si256(_mm256_unpacklo_epi16(low_halves, high_halves), k.flip));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(v_row),
                      _mm256_xor_si256(_mm256_unpackhi_epi16(low_halves, high_halves), k.flip));
}

// One quarter, 32 pixels, to 16 samples of each row.
__attribute__((target("avx2"), always_inline)) inline void store_quarter(
    __m256i samples, uint8_t* u_row, uint8_t* v_row, const kernel_constants& k) {
  const __m128i low = _mm256_castsi256_si128(samples);
  const __m128i high = _mm256_extracti128_si256(samples, 1);
  const __m128i flip = _mm256_castsi256_si128(k.flip);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u_row),
                   _mm_xor_si128(_mm_unpacklo_epi16(low, high), flip));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v_row),
                   _mm_xor_si128(_mm_unpackhi_epi16(low, high), flip));
}

// Keeps a shuffle mask opaque to the compiler: Clang's shuffle combiner
// otherwise splits a vpshufb into two shuffles.
__attribute__((target("avx2"), always_inline)) inline __m256i opaque(__m256i value) {
  __asm__("" : "+x"(value));
  return value;
}

#if !defined(__i386__)
// 64 pixels a step, each step loading the next step's first quarter before
// it computes its own second one, which keeps more loads in flight when the
// rows come from memory. Sixteen vector registers hold that and the
// constants.
__attribute__((target("avx2"), always_inline)) inline void convert_looking_ahead(
    const uint8_t* row0, const uint8_t* row1, uint8_t* u_row, uint8_t* v_row, int pixels_left,
    const kernel_constants& k) {
  row_pair_quarter next = average_rows(row0, row1);
  while (pixels_left > 64) {
    const row_pair_quarter second = average_rows(row0 + 128, row1 + 128);
    const __m256i first_samples = quarter_samples(next, k);
    next = average_rows(row0 + 256, row1 + 256);
    store_half(first_samples, quarter_samples(second, k), u_row, v_row, k);
    row0 += 256;
    row1 += 256;
    u_row += 32;
    v_row += 32;
    pixels_left -= 64;
  }
  if (pixels_left == 64) {
    const row_pair_quarter second = average_rows(row0 + 128, row1 + 128);
    store_half(quarter_samples(next, k), quarter_samples(second, k), u_row, v_row, k);
  } else {
    store_quarter(quarter_samples(next, k), u_row, v_row, k);
  }
}

#else
// 64 pixels a step, each quarter loaded as it is computed. With the eight
// vector registers of 32-bit x86, looking ahead spills the pixels to the
// stack and loses to the 32-pixel method in L1; this keeps the constants
// and one quarter in registers.
__attribute__((target("avx2"), always_inline)) inline void convert_quarter_by_quarter(
    const uint8_t* row0, const uint8_t* row1, uint8_t* u_row, uint8_t* v_row, int pixels_left,
    const kernel_constants& k) {
  while (pixels_left >= 64) {
    const __m256i first_samples = quarter_samples(average_rows(row0, row1), k);
    store_half(first_samples, quarter_samples(average_rows(row0 + 128, row1 + 128), k), u_row,
               v_row, k);
    row0 += 256;
    row1 += 256;
    u_row += 32;
    v_row += 32;
    pixels_left -= 64;
  }
  if (pixels_left > 0) {
    store_quarter(quarter_samples(average_rows(row0, row1), k), u_row, v_row, k);
  }
}
#endif

}  // namespace

// A width of 32 more than a multiple of 64 ends with one 32-pixel step.
// Nothing outside the two rows is read.
__attribute__((target("avx2"))) void argb_rows_to_uv_avx2(const uint8_t* argb_rows, int row_stride,
                                                          uint8_t* u_row, uint8_t* v_row,
                                                          int width) {
  const kernel_constants k = {
      _mm256_load_si256(reinterpret_cast<const __m256i*>(bgra_weights)),
      _mm256_load_si256(reinterpret_cast<const __m256i*>(rabg_weights)),
      opaque(_mm256_load_si256(reinterpret_cast<const __m256i*>(rotate_to_rabg))),
      opaque(_mm256_load_si256(reinterpret_cast<const __m256i*>(gather_first_sums))),
      opaque(_mm256_load_si256(reinterpret_cast<const __m256i*>(gather_second_sums))),
      _mm256_set1_epi8(static_cast<char>(0x80))};
#if defined(__i386__)
  convert_quarter_by_quarter(argb_rows, argb_rows + row_stride, u_row, v_row, width, k);
#else
  convert_looking_ahead(argb_rows, argb_rows + row_stride, u_row, v_row, width, k);
#endif
  // The compiler ends the function with VZEROUPPER, so SSE code after it
  // pays no transition penalty.
}

}  // namespace avx_report
