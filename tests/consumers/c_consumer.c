/* A C program on the C interface, built and linked with a C compiler: it
 * asks for the diagnostic lines on its standard output, then prints every
 * answer. */
#include <avx_report/avx_report.h>
#include <stdio.h>

int main(void) {
  int haswell;
  int avx2;
  avx_report_set_diagnostics_stream(stdout);
  haswell = avx_report_haswell_features_available();
  avx2 = avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_AVX | AVX_REPORT_CPU_HAS_AVX2);
  printf("c_consumer: Haswell %d, AVX and AVX2 %#x, custom AVX %d, custom AVX2 %d\n", haswell,
         (unsigned)avx2, avx_report_custom_avx_check(), avx_report_custom_avx2_check());
  avx_report_restrict_cpu_flags(~AVX_REPORT_CPU_HAS_AVX2);
  avx_report_set_diagnostics_stream(NULL);
  avx_report_restrict_cpu_flags(~AVX_REPORT_CPU_HAS_AVX2);
  printf("c_consumer: restricted, AVX2 %#x\n",
         (unsigned)avx_report_has_cpu_flag(AVX_REPORT_CPU_HAS_AVX2));
  return 0;
}
