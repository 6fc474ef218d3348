// The CPU flag set: one bit set of detected features, detected once per
// process on first use and trimmed by LIBYUV_DISABLE_* environment variables.
#ifndef AVX_REPORT_CPU_CPU_FLAGS_H
#define AVX_REPORT_CPU_CPU_FLAGS_H

namespace avx_report {

constexpr int CPU_FLAGS_UNSET = 0x1;  // detection has not run; never a feature
constexpr int CPU_HAS_NEON = 0x4;     // only from scan_cpuinfo_for_neon
constexpr int CPU_HAS_X86 = 0x10;
constexpr int CPU_HAS_SSE2 = 0x20;
constexpr int CPU_HAS_SSSE3 = 0x40;
constexpr int CPU_HAS_SSE41 = 0x80;
constexpr int CPU_HAS_SSE42 = 0x100;
constexpr int CPU_HAS_AVX = 0x200;   // the OS saves the YMM state too
constexpr int CPU_HAS_AVX2 = 0x400;  // implies the AVX condition
constexpr int CPU_HAS_ERMS = 0x800;
constexpr int CPU_HAS_FMA3 = 0x1000;  // implies the AVX condition: FMA is VEX-encoded

// The flag word ANDed with mask, detecting first if nothing was stored yet.
// Detection prints "Maximum leaf: N" to the diagnostics stream (see
// diagnostics.h; nowhere by default) and reads the environment.
// Threads: safe to call from several threads at once, and all get the same
// word. Threads that race the very first query may each detect; the first
// word stored wins, the thread that stored it prints the line (after
// storing it), and once one is stored no query detects again. Call it once from the main thread
// first to detect exactly once. Not for a signal handler: first detection calls getenv and may
// print, neither of which is async-signal-safe.
int has_cpu_flag(int mask);

// Detects afresh and keeps only the features in keep_mask, in one store:
// a first query racing it never puts the unrestricted word back.
void restrict_cpu_flags(int keep_mask);

// Detects afresh, stores the word (whatever was stored before, a
// restriction included) and returns it.
int detect_cpu_flags();

// True when the variable is present and its value does not begin with '0'.
bool env_flag_set(const char* name);

// CPU_HAS_NEON when a "Features" line of a cpuinfo-style file lists neon.
int scan_cpuinfo_for_neon(const char* path);

}  // namespace avx_report

#endif
