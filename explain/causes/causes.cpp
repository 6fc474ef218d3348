// The table of causes, in the order --list and the manual give them and
// causes of one level are given in. A cause concerns the features asked
// for: by default (no --require) the levels up to x86-64-v3 for what a
// machine lacks, and every feature for what the OS, the loader or the
// emulator gets wrong; with --require, only what it names. Each row's
// finder, with its words, is in the file of its kind (cause_rules.h).
#include "causes.h"

#include <algorithm>
#include <cstring>

#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"

using namespace avx_report;

namespace {

// Ties a cause's id and summary to the test that finds it. The place of a row matters three times:
// the first row must be all-good, causes of equal level keep the table's order, and within a group
// an earlier row that holds shuts out the later ones.
struct cause_rule {
  // Each found_cause points at this member, so a row must stay where it is once the table is
  // built.
  cause_entry entry;
  // The null here must be tested for before the call, as find_causes does.
  cause_finder find;  // nullptr for all-good, given where no other cause holds
  // Rows of one group give one cause at most: the first that holds.
  const char* group;
};

// The table is built on the first call and then lives until the program ends, which is what lets a
// found_cause keep a plain pointer into it after find_causes has returned. Growing or reordering
// it at run time would break those pointers.
const std::vector<cause_rule>& rules() {
  static const std::vector<cause_rule> table = {
      {{"all-good",
        "what was asked (x86-64-v3 by default) is claimed, enabled and runs; nothing to change"},
       nullptr,
       nullptr},
      {{"override-set", "a LIBYUV_DISABLE_ variable takes effect in the report's flag set"},
       find_override,
       nullptr},
      {{"glibc-tunables-mask",
        "GLIBC_TUNABLES's glibc.cpu.hwcaps masks features the loader would otherwise use"},
       find_tunables,
       nullptr},
      {{"os-disabled-xsave",
        "the processor offers XSAVE, the OS has not enabled it (noxsave, clearcpuid=xsave)"},
       find_xsave_off,
       nullptr},
      {{"os-disabled-ymm",
        "the OS does not save the YMM state the processor offers (clearcpuid=avx, the GDS "
        "mitigation)"},
       find_ymm_off,
       nullptr},
      {{"os-disabled-zmm",
        "the OS does not save the opmask and ZMM state of the AVX-512 the processor offers"},
       find_zmm_off,
       nullptr},
      {{"cpuid-limited",
        "CPUID's highest basic leaf is below 7 while leaf 7's features run (WSL 1, Limit CPUID "
        "Maxval)"},
       find_cpuid_limit,
       nullptr},
      {{"vm-model-lacks-v1", "the VM's CPU model is not a 64-bit one"},
       find_vm_model_lacks_v1,
       nullptr},
      {{"processor-lacks-v1", "a 32-bit processor"}, find_processor_lacks_v1, nullptr},
      {{"vm-model-lacks-v2", "the VM's CPU model lacks x86-64-v2's features (kvm64, qemu64)"},
       find_vm_model_lacks_v2,
       nullptr},
      {{"processor-lacks-v2",
        "the processor lacks x86-64-v2's features (Core 2, Athlon 64, Phenom II)"},
       find_processor_lacks_v2,
       nullptr},
      {{"vm-model-lacks-avx", "the VM's CPU model has no AVX"},
       find_vm_model_lacks_avx,
       "x86-64-v3"},
      {{"processor-lacks-avx",
        "the processor has no AVX (before Sandy Bridge and Bulldozer; Atom cores, many Celerons "
        "and Pentiums)"},
       find_processor_lacks_avx,
       "x86-64-v3"},
      {{"vm-model-lacks-avx2", "the VM's CPU model has AVX but no AVX2"},
       find_vm_model_lacks_avx2,
       "x86-64-v3"},
      {{"processor-lacks-avx2",
        "the processor has AVX but no AVX2 (Sandy Bridge, Ivy Bridge, Bulldozer to Steamroller)"},
       find_processor_lacks_avx2,
       "x86-64-v3"},
      {{"haswell-but-not-v3",
        "the Haswell check passes, but x86-64-v3 needs more (F16C, POPCNT and the rest)"},
       find_haswell_but_not_v3,
       "x86-64-v3"},
      {{"vm-model-lacks-v3", "the VM's CPU model lacks x86-64-v3 features beside AVX and AVX2"},
       find_vm_model_lacks_v3,
       "x86-64-v3"},
      {{"processor-lacks-v3", "the processor lacks x86-64-v3 features beside AVX and AVX2"},
       find_processor_lacks_v3,
       "x86-64-v3"},
      {{"vm-model-lacks-v4", "the VM's CPU model lacks AVX-512 (x86-64-v4), whatever the host has"},
       find_vm_model_lacks_v4,
       nullptr},
      {{"processor-lacks-v4", "the processor has no AVX-512 (Intel's clients, AMD before Zen 4)"},
       find_processor_lacks_v4,
       nullptr},
      {{"vm-model-lacks-extension",
        "the VM's CPU model lacks an extension of no level that was asked for"},
       find_vm_model_lacks_extension,
       nullptr},
      {{"processor-lacks-extension",
        "the processor lacks an extension of no level that was asked for"},
       find_processor_lacks_extension,
       nullptr},
      {{"feature-withdrawn",
        "the kernel or microcode withdrew a feature for an erratum (RDSEED on Zen 5, Intel's "
        "TSX): do not use it"},
       find_withdrawn,
       nullptr},
      {{"os-disabled-amx", "the OS does not enable the tile state of the AMX the processor offers"},
       find_amx_state_off,
       nullptr},
      {{"amx-needs-permission",
        "Linux gives AMX's tile data to a process only once it asks (and may refuse)"},
       find_amx_permission,
       nullptr},
      {{"deliberate-trap",
        "--run's program stopped itself with UD2 and the like, no missing extension"},
       find_deliberate_trap,
       nullptr},
      {{"undefined-opcode", "--run's program stopped at bytes no extension defines"},
       find_undefined_opcode,
       nullptr},
      {{"sigill-sent", "--run's program was sent SIGILL by a process"}, find_sigill_sent, nullptr},
      {{"claimed-but-refused",
        "claimed and enabled, yet refused when run: an emulator or hypervisor with an "
        "inconsistent CPU model"},
       find_refused,
       nullptr},
      {{"runs-but-not-claimed",
        "runs although CPUID does not claim it: programs that ask CPUID will not use it"},
       find_unclaimed_runs,
       nullptr},
      {{"proc-cpuinfo-differs",
        "/proc/cpuinfo's flags differ from what CPUID and XCR0 allow (clearcpuid=avx2 and the "
        "like)"},
       find_cpuinfo_differs,
       nullptr},
  };
  return table;
}

}  // namespace

// Copies the entries out of the rules, without finders and groups. They are copies, so an entry
// here has another address than the same cause's entry in a found_cause: compare the two by id,
// not by pointer.
const std::vector<cause_entry>& cause_table() {
  // The lambda runs once, on the first call; later calls return the same vector.
  static const std::vector<cause_entry> entries = [] {
    std::vector<cause_entry> all;
    for (const cause_rule& rule : rules()) {
      all.push_back(rule.entry);
    }
    return all;
  }();
  return entries;
}

// Relies on all-good being the first row. A row put before it would be given as the good answer
// instead.
const cause_entry& all_good() { return rules().front().entry; }

// Fills in what is wanted, asks each row's finder in table order, then sorts by level. The result
// is never empty: where no finder holds, all-good is added with words made here, because it has no
// finder of its own.
std::vector<found_cause> find_causes(const explain_answer& answer) {
  // The context refers to the answer rather than holding it, so the answer must outlive every
  // finder's call. The two arrays start as all false and are filled for each feature below.
  cause_context at{answer, answer.facts, {}, {}};
  for (int feature = 0; feature < feature_count; ++feature) {
    // A feature wanted merely as information does not count as asked, so its absence is no cause.
    const bool asked = answer.asked.wanted[feature] && !answer.asked.informative[feature];
    at.lack_wanted[feature] = asked;
    // Without --require this is true for every feature; with it, it equals asked. So a feature
    // nobody named can still give a misconfiguration cause by default, but not once --require has
    // named others.
    at.any_wanted[feature] = !answer.asked.required || asked;
  }
  std::vector<found_cause> causes;
  std::vector<const char*> groups_given;
  for (const cause_rule& rule : rules()) {
    // Groups are compared by their text, as equal string literals need not share an address.
    // strcmp cannot take a null, so the null test on rule.group has to come before any_of, which
    // calls this.
    const auto given = [&](const char* group) { return strcmp(group, rule.group) == 0; };
    if (rule.group != nullptr && std::any_of(groups_given.begin(), groups_given.end(), given)) {
      continue;
    }
    // Made afresh for each row, so that nothing a finder wrote before returning false reaches the
    // next one. Level 5 stands where a finder sets none, and sorts after levels 0 to 4.
    found_cause found{&rule.entry, 5, "", ""};
    if (rule.find != nullptr && rule.find(at, found)) {
      causes.push_back(found);
      // A group is closed when one of its rows holds, not when one is tried. If vm-model-lacks-avx
      // fails and processor-lacks-avx holds, the first lets the second be asked, and the second
      // then shuts out the AVX2 and x86-64-v3 rows after it.
      if (rule.group != nullptr) {
        groups_given.push_back(rule.group);
      }
    }
  }
  // The sort must be stable to keep the table's order within a level: causes found with levels 3,
  // 0, 3 come out as 0, 3, 3, the two of level 3 still in the order they were found.
  std::stable_sort(causes.begin(), causes.end(),
                   [](const found_cause& a, const found_cause& b) { return a.level < b.level; });
  // all-good is added to an empty list alone, so it never stands beside another cause.
  if (causes.empty()) {
    found_cause good{&all_good(), 0, "", "Nothing to change."};
    if (answer.asked.required) {
      good.why = "Everything " + quoted_in_part(answer.asked.text) +
                 " names is claimed by CPUID, enabled by the OS and runs here.";
    } else {
      good.why =
          "The processor claims AVX and AVX2, the operating system saves their registers, "
          "and AVX2 code runs: x86-64-v3 builds and the report's kernel run here.";
      // This is reached where no cause was found, so a missing x86-64-v4 is told as a note in the
      // good answer and does not turn it into a bad one.
      if (!answer.levels[4].supported) {
        good.why += " x86-64-v4 is not supported (it needs " +
                    listed_names(answer.levels[4].missing) +
                    "): avx_explain --require x86-64-v4 says why.";
      }
    }
    causes.push_back(good);
  }
  return causes;
}

explain_answer judge_and_explain(const explain_facts& facts, const need& asked,
                                 const binary_report* binary, const run_report* run) {
  // Judging comes first because the finders read its results, such as the loader's masks, the
  // withdrawn features and the view of /proc/cpuinfo.
  explain_answer answer = judge(facts, asked, binary, run);
  answer.causes = find_causes(answer);
  return answer;
}
