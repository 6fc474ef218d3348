// The kernel's previous method, kept here as the benchmark's baseline: the
// library has only the current one.
#pragma once

#include <cstdint>

// Same contract as avx_report::argb_rows_to_uv_avx2; needs AVX2.
void argb_rows_to_uv_previous(const uint8_t* argb_rows, int row_stride, uint8_t* u_row,
                              uint8_t* v_row, int width);
