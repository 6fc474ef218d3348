// avx_report: can this machine run AVX and AVX2 code? Takes no arguments.
#include "feature_report.h"

int main() {
  print_feature_report();
  return 0;
}
