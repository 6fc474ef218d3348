// The AVX2 ARGB to UV row kernel. Only this function is compiled for AVX2;
// the rest of the program stays baseline x86-64 and calls it after the CPU
// flag set has vouched for AVX2.
#include "argb_to_uv.h"

#include <immintrin.h>

// The file as a whole stays baseline; only the kernel below is AVX2.
#include "cpu/baseline_build.h"

namespace avx_report {

namespace {

// Weights for B, G, R, A. U = (112 B - 74 G - 38 R) >> 8, V = (112 R - 94 G - 18 B) >> 8;
// with these the partial sums stay within +-(112 * 255), so no step saturates.
alignas(16) const int8_t u_coefficients[16] = {112, -74, -38, 0, 112, -74, -38, 0,
                                               112, -74, -38, 0, 112, -74, -38, 0};
alignas(16) const int8_t v_coefficients[16] = {-18, -94, 112, 0, -18, -94, 112, 0,
                                               -18, -94, 112, 0, -18, -94, 112, 0};
// Adding 128 with wraparound turns the signed -112..111 results into samples.
alignas(16) const uint8_t uv_bias[16] = {128, 128, 128, 128, 128, 128, 128, 128,
                                         128, 128, 128, 128, 128, 128, 128, 128};
// After the pack and the 0,2,1,3 quarter order each half holds blocks
// 0,1,4,5,8,9,12,13,2,3,6,7,10,11,14,15; this puts them back in order.
alignas(32) const uint8_t uv_shuffle[32] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                            0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};

}  // namespace

__attribute__((target("avx2"))) void argb_rows_to_uv_avx2(const uint8_t* argb_rows, int row_stride,
                                                          uint8_t* u_row, uint8_t* v_row,
                                                          int width) {
  const __m256i u_weights =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(u_coefficients)));
  const __m256i v_weights =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(v_coefficients)));
  const __m256i bias =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(uv_bias)));
  const __m256i block_order = _mm256_load_si256(reinterpret_cast<const __m256i*>(uv_shuffle));

  const uint8_t* row0 = argb_rows;
  const uint8_t* row1 = argb_rows + row_stride;
  int pixels_left = width;
  do {
    // Vertical pairs first: each byte is the rounded-up mean of the two rows.
    const __m256i p0 = _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0)),
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1)));
    const __m256i p1 =
        _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 32)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 32)));
    const __m256i p2 =
        _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 64)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 64)));
    const __m256i p3 =
        _mm256_avg_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0 + 96)),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1 + 96)));

    // Then horizontal pairs: even and odd pixels of each 128-bit half, as
    // 32-bit lanes, averaged again. Blocks 0,1,4,5 | 2,3,6,7 and 8,9,12,13 | 10,11,14,15.
    const __m256 f0 = _mm256_castsi256_ps(p0);
    const __m256 f1 = _mm256_castsi256_ps(p1);
    const __m256 f2 = _mm256_castsi256_ps(p2);
    const __m256 f3 = _mm256_castsi256_ps(p3);
    const __m256i blocks_a = _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0x88)),
                                             _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0xdd)));
    const __m256i blocks_b = _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(f2, f3, 0x88)),
                                             _mm256_castps_si256(_mm256_shuffle_ps(f2, f3, 0xdd)));

    // B*wB + G*wG and R*wR + A*0 per pixel, then one sum per block.
    const __m256i u_sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(blocks_a, u_weights),
                                             _mm256_maddubs_epi16(blocks_b, u_weights));
    const __m256i v_sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(blocks_a, v_weights),
                                             _mm256_maddubs_epi16(blocks_b, v_weights));

    // The arithmetic shift rounds toward minus infinity, as the formula asks.
    __m256i uv = _mm256_packs_epi16(_mm256_srai_epi16(u_sums, 8), _mm256_srai_epi16(v_sums, 8));
    uv = _mm256_permute4x64_epi64(uv, 0xd8);
    uv = _mm256_shuffle_epi8(uv, block_order);
    uv = _mm256_add_epi8(uv, bias);

    _mm_storeu_si128(reinterpret_cast<__m128i*>(u_row), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v_row), _mm256_extracti128_si256(uv, 1));

    row0 += 128;
    row1 += 128;
    u_row += 16;
    v_row += 16;
    pixels_left -= 32;
  } while (pixels_left > 0);
  // The compiler ends the function with VZEROUPPER, so SSE code after it
  // pays no transition penalty.
}

}  // namespace avx_report
