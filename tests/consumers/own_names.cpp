// Global cpu_flags and query_cpuid of this program's own: they must neither
// collide with the libraries' names nor take the place of their probes.
#include <cstdint>
#include <cstdio>

#include "red_row_pair.h"

int cpu_flags = 12345;

void query_cpuid(uint32_t leaf, uint32_t subleaf, uint32_t* out) {
  out[0] = 0xdead0000 | leaf;
  out[1] = out[2] = out[3] = subleaf;
}

int main() {
  uint32_t words[4] = {0, 0, 0, 0};
  query_cpuid(7, 0, words);
  printf("own_names: cpu_flags = %d, query_cpuid(7) = %#x\n", cpu_flags, words[0]);
  print_red_row_pair("own_names");
  return 0;
}
