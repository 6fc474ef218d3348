// avx_report: can this machine run AVX and AVX2 code? Takes no arguments.
#include "conversion_trial.h"
#include "feature_report.h"
#include "report_output.h"

int main() {
  buffer_report();
  print_feature_report();
  run_conversion_trial();
  return finish_report();
}
