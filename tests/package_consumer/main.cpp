// Asks the flag set for AVX2 and, when it is there, converts one red row pair.
#include <avx_report/convert/argb_to_uv.h>
#include <avx_report/cpu/cpu_flags.h>

#include <cstdint>
#include <cstdio>
#include <vector>

int main() {
  if (avx_report::has_cpu_flag(avx_report::CPU_HAS_AVX2) == 0) {
    printf("consumer: no AVX2\n");
    return 0;
  }
  constexpr int width = 32;
  std::vector<uint8_t> rows(width * 8);
  for (size_t i = 0; i < rows.size(); i += 4) {
    rows[i + 2] = 255;  // pure red, B G R A
  }
  std::vector<uint8_t> u(width / 2);
  std::vector<uint8_t> v(width / 2);
  avx_report::argb_rows_to_uv_avx2(rows.data(), width * 4, u.data(), v.data(), width);
  printf("consumer: red gives U = %d, V = %d\n", u[0], v[0]);
  return 0;
}
