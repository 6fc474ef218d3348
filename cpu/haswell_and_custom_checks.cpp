// The Haswell check and the two custom checks, straight on the probes.
#include "haswell_and_custom_checks.h"

#include "baseline_build.h"
#include "cpuid_bits.h"
#include "detection_cells.h"
#include "diagnostic_output.h"
#include "processor.h"

namespace avx_report {

std::atomic<int> haswell_verdict{-1};

// The processor may offer AVX while the OS does not save the upper halves of
// the YMM registers on a context switch; XCR0 says what the OS enabled.
int check_xcr0_ymm() {
  const uint32_t xcr0 = static_cast<uint32_t>(read_xcr0());
  return (xcr0 & xcr0_ymm_state) == xcr0_ymm_state ? 1 : 0;
}

int haswell_failing_stage() {
  cpuid_words abcd = {0, 0, 0, 0};

  // OSXSAVE is part of this first mask, so XGETBV below is safe to execute.
  query_cpuid(1, 0, abcd);
  if ((abcd[cpuid_ecx] & fma_movbe_osxsave_mask) != fma_movbe_osxsave_mask) {
    return haswell_stage_fma_movbe_osxsave;
  }
  if (check_xcr0_ymm() == 0) {
    return haswell_stage_xcr0_ymm;
  }
  query_cpuid(7, 0, abcd);
  if ((abcd[cpuid_ebx] & avx2_bmi12_mask) != avx2_bmi12_mask) {
    return haswell_stage_avx2_bmi12;
  }
  query_cpuid(0x80000001, 0, abcd);
  if ((abcd[cpuid_ecx] & lzcnt_bit) == 0) {
    return haswell_stage_lzcnt;
  }
  return haswell_stage_none;
}

const char* haswell_stage_name(int stage) {
  switch (stage) {
    case haswell_stage_fma_movbe_osxsave:
      return "fma_movbe_osxsave_mask";
    case haswell_stage_xcr0_ymm:
      return "check_xcr0_ymm";
    case haswell_stage_avx2_bmi12:
      return "avx2_bmi12_mask";
    case haswell_stage_lzcnt:
      return "LZCNT";
    default:
      return nullptr;
  }
}

int check_haswell_features() {
  const int stage = haswell_failing_stage();
  if (stage != haswell_stage_none) {
    print_diagnostic("No %s\n", haswell_stage_name(stage));
    return 0;
  }
  return 1;
}

// No lock: racing first calls each run the check, and only the start value
// is ever replaced, so every thread answers with the first verdict stored.
// The thread that stores the verdict prints its diagnostic after storing it,
// so that a diagnostics sink that asks for the verdict finds it.
int haswell_features_available() {
  int verdict = haswell_verdict.load();
  if (verdict < 0) {
    const int stage = haswell_failing_stage();
    const int checked = stage == haswell_stage_none ? 1 : 0;
    if (haswell_verdict.compare_exchange_strong(verdict, checked)) {
      verdict = checked;
      if (stage != haswell_stage_none) {
        print_diagnostic("No %s\n", haswell_stage_name(stage));
      }
    }
  }
  return verdict;
}

int custom_avx_check() {
  cpuid_words leaf1 = {0, 0, 0, 0};
  query_cpuid(1, 0, leaf1);
  if ((leaf1[cpuid_ecx] & avx_osxsave_mask) != avx_osxsave_mask) {
    return 0;
  }
  return check_xcr0_ymm();
}

int custom_avx2_check() {
  cpuid_words leaf1 = {0, 0, 0, 0};
  query_cpuid(1, 0, leaf1);
  if ((leaf1[cpuid_ecx] & avx_osxsave_mask) != avx_osxsave_mask) {
    return 0;
  }
  cpuid_words leaf7 = {0, 0, 0, 0};
  query_cpuid(7, 0, leaf7);
  if ((leaf7[cpuid_ebx] & avx2_bit) != avx2_bit) {
    return 0;
  }
  return check_xcr0_ymm();
}

}  // namespace avx_report
