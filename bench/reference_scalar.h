// The exact reference compiled without vectorisation, for the benchmark.
#pragma once

#include <cstdint>

void reference_scalar(const uint8_t* argb_rows, int row_stride, uint8_t* u_row, uint8_t* v_row,
                      int width);
