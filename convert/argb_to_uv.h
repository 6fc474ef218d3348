// ARGB to UV: two rows of B, G, R, A pixels become one row of U and one row
// of V chroma samples, one of each per 2x2 block.
#ifndef AVX_REPORT_CONVERT_ARGB_TO_UV_H
#define AVX_REPORT_CONVERT_ARGB_TO_UV_H

#include <stdint.h>

namespace avx_report {

// Requires AVX2 (ask the CPU flag set first). width is a positive multiple of
// 32; each source row holds width * 4 bytes and row 1 starts row_stride bytes
// after row 0 (the stride may be negative); width / 2 bytes are written to
// each of u_row and v_row. No pointer needs any alignment. Reentrant.
void argb_rows_to_uv_avx2(const uint8_t* argb_rows, int row_stride, uint8_t* u_row, uint8_t* v_row,
                          int width);

}  // namespace avx_report

#endif
