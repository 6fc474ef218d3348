// The exact U and V of each 2x2 block, one block at a time, straight from the
// definition: round the vertical pairs, then the horizontal pair, then weigh.
// Kept independent of the vector kernel so that each can check the other.
#pragma once

#include <cstdint>

inline __attribute__((always_inline)) void argb_rows_to_uv_reference_body(
    const uint8_t* argb_rows, int row_stride, uint8_t* u_row, uint8_t* v_row, int width) {
  const uint8_t* row0 = argb_rows;
  const uint8_t* row1 = argb_rows + row_stride;
  for (int k = 0; k < width / 2; ++k) {
    int block[3];  // B, G, R
    for (int channel = 0; channel < 3; ++channel) {
      const int even = (row0[8 * k + channel] + row1[8 * k + channel] + 1) >> 1;
      const int odd = (row0[8 * k + 4 + channel] + row1[8 * k + 4 + channel] + 1) >> 1;
      block[channel] = (even + odd + 1) >> 1;
    }
    const int b = block[0];
    const int g = block[1];
    const int r = block[2];
    // >> on a negative int is an arithmetic shift with GCC and Clang: it
    // rounds toward minus infinity, which is the rounding the samples use.
    u_row[k] = static_cast<uint8_t>(((112 * b - 74 * g - 38 * r) >> 8) + 128);
    v_row[k] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b) >> 8) + 128);
  }
}

inline void argb_rows_to_uv_reference(const uint8_t* argb_rows, int row_stride, uint8_t* u_row,
                                      uint8_t* v_row, int width) {
  argb_rows_to_uv_reference_body(argb_rows, row_stride, u_row, v_row, width);
}
