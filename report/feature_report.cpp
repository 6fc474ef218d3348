// The order and wording of the feature report. The detectors print their own
// lines (the Haswell diagnostic, the maximum leaf) as they compute, so each
// comes out just before the line that needed it.
#include "feature_report.h"

#include <cstdio>

#include "avx_report/cpu/cpu_flags.h"
#include "avx_report/cpu/haswell_and_custom_checks.h"
#include "cpu/baseline_build.h"

using avx_report::CPU_HAS_AVX;
using avx_report::CPU_HAS_AVX2;
using avx_report::custom_avx2_check;
using avx_report::custom_avx_check;
using avx_report::has_cpu_flag;
using avx_report::haswell_features_available;

void print_feature_report() {
  if (haswell_features_available() != 0) {
    printf("This CPU supports ISA extensions introduced in Haswell\n");
  } else {
    printf("This CPU does not support all ISA extensions introduced in Haswell\n");
  }
  if (has_cpu_flag(CPU_HAS_AVX) != 0) {
    printf("This CPU has AVX support according to libyuv\n");
  } else {
    printf("This CPU doesn't have AVX support according to libyuv\n");
  }
  if (has_cpu_flag(CPU_HAS_AVX2) != 0) {
    printf("This CPU has AVX2 support according to libyuv\n");
  } else {
    printf("This CPU doesn't have AVX2 support according to libyuv\n");
  }
  printf("Custom AVX check returns: %d\n", custom_avx_check());
  printf("Custom AVX2 check returns: %d\n", custom_avx2_check());
}
