// The two process-wide cells that keep what detection found. Private to the
// cpu library and its tests: programs ask through has_cpu_flag and
// haswell_features_available.
#ifndef AVX_REPORT_CPU_DETECTION_CELLS_H
#define AVX_REPORT_CPU_DETECTION_CELLS_H

#include <atomic>

namespace avx_report {

// The flag word: CPU_FLAGS_UNSET until the first detection stores one.
extern std::atomic<int> cpu_flags;

// The Haswell verdict: -1 until the first haswell_features_available()
// call, then 0 or 1.
extern std::atomic<int> haswell_verdict;

}  // namespace avx_report

#endif
