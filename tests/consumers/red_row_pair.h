// What every consumer prints: the flag set's AVX2 answer and, with AVX2,
// the kernel's samples for one row pair of pure red.
#pragma once

#include <avx_report/convert/argb_to_uv.h>
#include <avx_report/cpu/cpu_flags.h>

#include <cstdint>
#include <cstdio>
#include <vector>

inline void print_red_row_pair(const char* who) {
  if (avx_report::has_cpu_flag(avx_report::CPU_HAS_AVX2) == 0) {
    printf("%s: no AVX2\n", who);
    return;
  }
  const int width = 32;
  std::vector<uint8_t> rows(width * 8);
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i + 2] = 255;  // pure red, B G R A
  }
  std::vector<uint8_t> u(width / 2);
  std::vector<uint8_t> v(width / 2);
  avx_report::argb_rows_to_uv_avx2(rows.data(), width * 4, u.data(), v.data(), width);
  printf("%s: red gives U = %d, V = %d\n", who, u[0], v[0]);
}
