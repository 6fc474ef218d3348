// The table of errata that withdraw a feature. A row's models are those
// whose processors have the feature in silicon and can lose it: a machine
// is only said to have lost it where the kernel shows that it did.
#include "errata.h"

#include <algorithm>
#include <cstring>

#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"

using namespace avx_report;

const std::vector<erratum>& errata() {
  static const std::vector<erratum> table = {
      // Zen 5 as Linux names it (family 0x1a, models 0x00 to 0x2f, 0x40 to
      // 0x4f and 0x60 to 0x7f), whose kernel clears RDSEED's bit for itself
      // and, through an MSR, for CPUID, which a hypervisor's guest cannot.
      {"AuthenticAMD",
       0x1a,
       {{0x00, 0x2f}, {0x40, 0x4f}, {0x60, 0x7f}},
       {feature_rdseed},
       withdrawal_signs::cpuid_view,
       "AMD-SB-7055",
       "AMD's erratum of Zen 5, under which RDSEED's 16- and 32-bit forms may return 0 while "
       "reporting success (the 64-bit form is not affected, and later microcode mends it); "
       "Linux logs \"RDSEED32 is broken. Disabling the corresponding CPUID bit.\"",
       "programs that ask CPUID use the broken instruction",
       "the instruction still runs",
       "Do not use RDSEED here: take RDRAND or the OS's random source (getrandom(2), "
       "/dev/urandom), or RDSEED's 64-bit form only where AMD says it is sound; a microcode "
       "update for AMD-SB-7055 (the host's, under a hypervisor) mends it."},
      // The Intel models with TSX that Linux turns off through TSX_CTRL
      // (Cascade Lake and later: tsx=off, the default of Debian's and
      // Linux's own configuration) or that Intel's microcode of 2021 makes
      // abort every transaction (Skylake to Comet Lake, Ice Lake and Tiger
      // Lake clients). Either way TSX_CTRL's CPUID bit or the kernel clears
      // RTM and HLE, and XBEGIN still executes.
      {"GenuineIntel",
       6,
       {{0x4e, 0x4e},
        {0x55, 0x55},
        {0x5e, 0x5e},
        {0x6a, 0x6a},
        {0x6c, 0x6c},
        {0x7d, 0x7e},
        {0x8c, 0x8f},
        {0x9e, 0x9e},
        {0xa5, 0xa7},
        {0xcf, 0xcf}},
       {feature_rtm, feature_hle},
       withdrawal_signs::tsx_control,
       "TAA (CVE-2019-11135)",
       "TSX Asynchronous Abort, against which Linux turns TSX off where the processor lets it "
       "(tsx=off, its default), as Intel's microcode does on many processors",
       "programs that ask CPUID take their transactional path, and every transaction aborts",
       "TSX's instructions still execute and every transaction aborts (XTEST, RTM's probe, "
       "runs)",
       "TSX is gone for good on this machine: use the non-transactional path (a lock); no CPU "
       "model or build brings it back."},
  };
  return table;
}

const erratum* erratum_withdrawing(const char* vendor, uint32_t family, uint32_t model,
                                   int feature) {
  for (const erratum& row : errata()) {
    const bool model_matches = std::any_of(
        row.models.begin(), row.models.end(),
        [&](const model_range& range) { return model >= range.first && model <= range.last; });
    if (strcmp(vendor, row.vendor) == 0 && family == row.family && model_matches &&
        std::count(row.features.begin(), row.features.end(), feature) > 0) {
      return &row;
    }
  }
  return nullptr;
}
