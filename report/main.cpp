// avx_report: can this machine run AVX and AVX2 code? Takes no arguments.
#include <cstdio>

#include "avx_report/cpu/diagnostics.h"
#include "conversion_trial.h"
#include "cpu/baseline_build.h"
#include "feature_report.h"
#include "report_output.h"

int main() {
  buffer_report();
  // The detectors' own lines (the Haswell diagnostic, the maximum leaf) are
  // part of the report, in order with the lines around them.
  avx_report::set_diagnostics_stream(stdout);
  print_feature_report();
  run_conversion_trial();
  return finish_report();
}
