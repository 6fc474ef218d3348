// Each feature's probe run under the illegal-instruction guard.
#include "probes.h"

#include "avx_report/cpu/x86_features.h"
#include "cpu/baseline_build.h"
#include "cpu/illegal_instruction_guard.h"
#include "probe_functions.h"

namespace {

using probe_function = int (*)();

// The table expands to one case per feature, so a new row needs no edit here; a number outside the
// table gives nullptr.
probe_function probe_of(int feature) {
  switch (feature) {
#define AVX_REPORT_PROBE_OF(id, ...) \
  case avx_report::feature_##id:     \
    return avx_explain::probe_##id;
    AVX_REPORT_X86_FEATURES(AVX_REPORT_PROBE_OF)
#undef AVX_REPORT_PROBE_OF
    default:
      return nullptr;
  }
}

struct probe_call {
  probe_function probe;
  int answer;
};

void call_probe(void* context) {
  probe_call* call = static_cast<probe_call*>(context);
  call->answer = call->probe();
}

}  // namespace

int run_probe(int feature) {
  const probe_function probe = probe_of(feature);
  if (probe == nullptr) {
    return -1;
  }
  probe_call call = {probe, 0};
  // A refused instruction never reaches the assignment of answer, so the guard's false alone gives
  // 0.
  if (!run_catching_illegal_instruction(call_probe, &call)) {
    return 0;
  }
  // A probe's -1 stays distinct from a wrong result, 0; any positive answer becomes 1.
  return call.answer < 0 ? -1 : call.answer != 0 ? 1 : 0;
}
