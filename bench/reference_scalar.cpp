// The reference as plain scalar code for baseline x86-64: this file is built
// with the vectorisers off, so it measures one block at a time.
#include "reference_scalar.h"

#include "convert/argb_to_uv_formula.h"

void reference_scalar(const uint8_t* argb_rows, int row_stride, uint8_t* u_row, uint8_t* v_row,
                      int width) {
  argb_rows_to_uv_reference_body(argb_rows, row_stride, u_row, v_row, width);
}
