#include "cpu/baseline_build.h"
#include "facts.h"
#include "probes.h"

explain_facts read_machine_facts() {
  // The OS first: on Linux it is asked for AMX's tile data, which the
  // probes need.
  const os_facts os = read_os_facts();
  probe_answers runs;
  for (int which = 0; which < avx_report::feature_count; ++which) {
    runs[which] = run_probe(which);
  }
  return gather_facts(runs, os);
}
