// The previous method, 32 pixels a step: weigh U and V separately, add the
// products horizontally (vphaddw), shift, pack to bytes, put the 64-bit
// quarters and then the bytes in block order, add the bias.
#include "argb_to_uv_previous.h"

#include <immintrin.h>

namespace {

// Averages two rows of four-byte pixels down to one value per 2x2 block, then weighs that value
// once for U and once for V, giving 16 samples of each per step. From the pack onward both planes
// share one register, which two permutations sort into U in the low half and V in the high half.
// The loop tests its count only after a step, so width must be a positive multiple of 32.
alignas(16) const int8_t u_coefficients[16] = {112, -74, -38, 0, 112, -74, -38, 0,
                                               112, -74, -38, 0, 112, -74, -38, 0};
// Weights follow the byte order B, G, R, A, and the zero drops alpha. Each set sums to zero, so a
// grey block gives 0 and ends at 128.
alignas(16) const int8_t v_coefficients[16] = {-18, -94, 112, 0, -18, -94, 112, 0,
                                               -18, -94, 112, 0, -18, -94, 112, 0};
alignas(16) const uint8_t uv_bias[16] = {128, 128, 128, 128, 128, 128, 128, 128,
                                         128, 128, 128, 128, 128, 128, 128, 128};
// After the quarters are permuted, each half holds blocks 0, 1, 4, 5, 8, 9, 12, 13 and then 2, 3,
// 6, 7, 10, 11, 14, 15; this mask interleaves them in pairs.
alignas(32) const uint8_t uv_shuffle[32] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                            0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};

__attribute__((target("avx2"))) inline __m256i load(const uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

}  // namespace

__attribute__((target("avx2"))) void argb_rows_to_uv_previous(const uint8_t* argb_rows,
                                                              int row_stride, uint8_t* u_row,
                                                              uint8_t* v_row, int width) {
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
    // The byte average rounds up, so 10 and 11 give 11. Averaging rows before columns matches the
    // reference; the other order can round differently.
    const __m256 f0 = _mm256_castsi256_ps(_mm256_avg_epu8(load(row0), load(row1)));
    const __m256 f1 = _mm256_castsi256_ps(_mm256_avg_epu8(load(row0 + 32), load(row1 + 32)));
    const __m256 f2 = _mm256_castsi256_ps(_mm256_avg_epu8(load(row0 + 64), load(row1 + 64)));
    const __m256 f3 = _mm256_castsi256_ps(_mm256_avg_epu8(load(row0 + 96), load(row1 + 96)));
    // 0x88 picks the even pixels and 0xdd the odd ones, within each 128-bit half, which leaves
    // blocks 0, 1, 4, 5 low and 2, 3, 6, 7 high.
    const __m256i blocks_a = _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0x88)),
                                             _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, 0xdd)));
    const __m256i blocks_b = _mm256_avg_epu8(_mm256_castps_si256(_mm256_shuffle_ps(f2, f3, 0x88)),
                                             _mm256_castps_si256(_mm256_shuffle_ps(f2, f3, 0xdd)));
    const __m256i u_sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(blocks_a, u_weights),
                                             _mm256_maddubs_epi16(blocks_b, u_weights));
    const __m256i v_sums = _mm256_hadd_epi16(_mm256_maddubs_epi16(blocks_a, v_weights),
                                             _mm256_maddubs_epi16(blocks_b, v_weights));
    // Sums stay within 28560 either way, so the shifted values run from -112 to 111 and the signed
    // pack never saturates; with the bias they become 16 to 239.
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
}
