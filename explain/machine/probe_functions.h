// The probes, one function each, probe_<id> for each row of the feature
// table: only these and the kernel are compiled for extensions (the
// baseline check knows them by their names, probe_*). Each executes its
// instruction as inline assembly, so that no compiler can work the answer
// out another way (Clang turns a vector add of equal lanes into a scalar
// one), takes its inputs through volatile reads, and returns 1 when the
// result is right, 0 when not; baseline code calls it under the guard and
// judges nothing else. A feature whose instruction cannot be run safely
// here (it does not exist in this mode, it runs as a NOP where the feature
// is absent, it needs the kernel or a device) has a probe that returns -1.
// A row without its probe does not link.
#pragma once

#include "avx_report/cpu/x86_feature_table.h"

namespace avx_explain {

#define AVX_REPORT_PROBE_DECLARATION(id, ...) int probe_##id();
AVX_REPORT_X86_FEATURES(AVX_REPORT_PROBE_DECLARATION)
#undef AVX_REPORT_PROBE_DECLARATION

}  // namespace avx_explain

#define PROBE(name, target_list) __attribute__((noinline, target(target_list))) int name()
#define PLAIN_PROBE(name) __attribute__((noinline)) int name()
#define NO_PROBE(name) \
  int name() { return -1; }
