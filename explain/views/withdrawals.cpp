// Each sign is read as Debian 12's Linux 6.1 gives it: the TSX state in
// arch/x86/kernel/cpu/bugs.c's words, tsx= as tsx_init() reads it.
#include "withdrawals.h"

#include <algorithm>

#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// tsx_init() copies four characters of the last tsx= and turns TSX off
// for anything but "on" and "auto" (which keeps it where the processor is
// not affected by TAA).
bool turns_tsx_off(const std::string& word) {
  const std::string value = word.substr(4, 4);
  return value != "on" && value != "auto";
}

withdrawn_feature signs_of(const explain_facts& facts, const cpuinfo_view& cpuinfo,
                           const erratum& row, int feature) {
  const feature_fact& fact = facts.features[feature];
  const os_facts& os = facts.os;
  const bool first_runs = facts.features[row.features[0]].runs == 1;
  const bool tsx = row.signs == withdrawal_signs::tsx_control;
  withdrawn_feature found{feature, &row, fact.claimed, false, false, false, false};
  found.cpuinfo_lacks = std::count(cpuinfo.hidden.begin(), cpuinfo.hidden.end(), feature) > 0;
  found.kernel_says =
      tsx && os.tsx_state_known && os.tsx_state.find("TSX disabled") != std::string::npos;
  found.word_turns_off = tsx && !os.tsx_word.empty() && turns_tsx_off(os.tsx_word) && first_runs;
  found.runs_on_bare_metal = !facts.hypervisor && !fact.claimed && first_runs;
  return found;
}

}  // namespace

withdrawals find_withdrawals(const explain_facts& facts, const cpuinfo_view& cpuinfo,
                             const clearcpuid_use& clearcpuid, const platform& where) {
  withdrawals found;
  if (where.cpuinfo_foreign) {
    return found;
  }
  const std::vector<std::string>& flags = facts.os.cpuinfo.flags;
  for (int feature = 0; feature < feature_count; ++feature) {
    const erratum* row = erratum_withdrawing(facts.vendor, facts.family, facts.model, feature);
    const char* flag = feature_linux_name(feature);
    if (row == nullptr || clears(clearcpuid, feature) ||
        (flag != nullptr && std::find(flags.begin(), flags.end(), flag) != flags.end())) {
      continue;
    }
    const withdrawn_feature withdrawn = signs_of(facts, cpuinfo, *row, feature);
    if (withdrawn.cpuinfo_lacks || withdrawn.kernel_says || withdrawn.word_turns_off ||
        withdrawn.runs_on_bare_metal) {
      found.feature[feature] = true;
      found.found.push_back(withdrawn);
    }
  }
  return found;
}
