// What the kernel shows of the processor: features it withdrew for an
// erratum, and /proc/cpuinfo where it says otherwise than CPUID and XCR0.
#include <algorithm>

#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"

using namespace avx_report;

namespace {

// Joins the features under Linux's own names, so that the words match what a reader finds in
// /proc/cpuinfo. An empty list gives an empty text; the callers test for that first, as it would
// leave a gap in their sentences.
std::string flags_of(const std::vector<int>& features) {
  std::string flags;
  for (const int feature : features) {
    flags += (flags.empty() ? "" : ", ") + std::string(feature_linux_name(feature));
  }
  return flags;
}

}  // namespace

// A feature the kernel or microcode withdrew for an erratum: by default
// only where CPUID still claims it, which programs then use; asked for,
// wherever it is withdrawn, in place of the hypervisor's or the
// processor's lack.
bool find_withdrawn(const cause_context& at, found_cause& found) {
  // Holds pointers into the answer's own list, which must stay unchanged while they are in use.
  std::vector<const withdrawn_feature*> named;
  std::vector<const erratum*> rows;
  for (const withdrawn_feature& each : at.answer.withdrawn.found) {
    if (at.any_wanted[each.feature] && (at.answer.asked.required || each.still_claimed)) {
      named.push_back(&each);
      // Keeps one row for each erratum, in the order first met. Rows are told apart by address, so
      // features withdrawn for the same erratum must point to the same erratum object.
      if (std::find(rows.begin(), rows.end(), each.why) == rows.end()) {
        rows.push_back(each.why);
      }
    }
  }
  if (rows.empty()) {
    return false;
  }
  // Level 5 sorts this after the causes tied to a level, which are the more likely reason that a
  // program fails to start.
  found.level = 5;
  const os_facts& os = at.facts.os;
  // Writes one paragraph for each erratum, with its features together. Two features of one erratum
  // and one of another give two paragraphs, the first beginning with "are withdrawn", the second
  // with "is withdrawn".
  for (const erratum* row : rows) {
    std::vector<int> features;
    std::vector<int> claimed;
    std::vector<int> unclaimed;
    std::vector<int> lacking_in_cpuinfo;
    bool kernel_says = false;
    bool word_turns_off = false;
    bool runs_on_bare_metal = false;
    for (const withdrawn_feature* each : named) {
      if (each->why != row) {
        continue;
      }
      // Every feature goes into this list and into one of claimed and unclaimed, so both of the
      // closing sentences can appear for one erratum, each with its own features.
      features.push_back(each->feature);
      (each->still_claimed ? claimed : unclaimed).push_back(each->feature);
      if (each->cpuinfo_lacks) {
        lacking_in_cpuinfo.push_back(each->feature);
      }
      // One feature with the evidence is enough for the whole erratum, and its sentence is then
      // written once rather than for each feature.
      kernel_says = kernel_says || each->kernel_says;
      word_turns_off = word_turns_off || each->word_turns_off;
      runs_on_bare_metal = runs_on_bare_metal || each->runs_on_bare_metal;
    }
    std::string why = listed_names(features) + (features.size() == 1 ? " is" : " are") +
                      " withdrawn here for " + row->name + ", " + row->what + ".";
    if (!lacking_in_cpuinfo.empty()) {
      why += " /proc/cpuinfo, the kernel's view, lacks " + flags_of(lacking_in_cpuinfo) + ".";
    }
    if (kernel_says) {
      why += " The kernel says so: tsx_async_abort is \"" + printable_in_part(os.tsx_state, 40) +
             "\".";
    }
    if (word_turns_off) {
      why += " The kernel was booted with " + printable_in_part(os.tsx_word, 20) + ".";
    }
    if (runs_on_bare_metal) {
      why +=
          " On bare metal nothing but the kernel, the firmware or microcode clears the CPUID bit "
          "of an instruction that runs.";
    }
    if (!claimed.empty()) {
      why += " CPUID still claims " + listed_names(claimed) +
             (at.facts.hypervisor ? ", which a hypervisor's guest cannot change" : "") + ": " +
             row->if_claimed + ".";
    }
    if (!unclaimed.empty()) {
      why += " CPUID no longer claims " + listed_names(unclaimed) + ", though " +
             row->if_unclaimed + ".";
    }
    // The why and next texts grow side by side, in the order of the errata, so the advice can be
    // matched to its explanation. The space is put in from the second on.
    found.why += (found.why.empty() ? "" : " ") + why;
    found.next += (found.next.empty() ? "" : " ") + std::string(row->instead);
  }
  return true;
}

// Sorts the differences into three kinds, hidden, shown with the state off and shown but
// unclaimed, and makes one sentence of those that occur. The advice then depends on whether
// clearcpuid explains a hidden flag.
bool find_cpuinfo_differs(const cause_context& at, found_cause& found) {
  const cpuinfo_view& view = at.answer.cpuinfo;
  if (at.answer.asked.required || view.seen != cpuinfo_view::state::differs) {
    return false;
  }
  found.level = 5;
  // What a withdrawal explains is feature-withdrawn's, with other advice.
  std::vector<int> hidden;
  // Withdrawn features are dropped here so that they are not reported twice.
  for (const int feature : view.hidden) {
    if (!withdrawn(at, feature)) {
      hidden.push_back(feature);
    }
  }
  std::vector<int> unclaimed;
  std::vector<int> state_off;
  // A flag shown but unusable has one of two reasons: if CPUID claims the feature, its register
  // state is off; if not, the claim itself is missing.
  for (const int feature : view.shown_unusable) {
    (fact_of(at, feature).claimed ? state_off : unclaimed).push_back(feature);
  }
  // Tested again because the view may differ in nothing but withdrawn features, and the list can
  // be empty after the filter above.
  if (hidden.empty() && view.shown_unusable.empty()) {
    return false;
  }
  std::vector<std::string> parts;
  if (!hidden.empty()) {
    parts.push_back("lacks " + flags_of(hidden) + ", which CPUID claims and the OS enables");
  }
  if (!state_off.empty()) {
    parts.push_back("shows " + flags_of(state_off) +
                    ", whose registers the OS does not enable, so that its code faults");
  }
  if (!unclaimed.empty()) {
    parts.push_back("shows " + flags_of(unclaimed) + ", which CPUID does not claim");
  }
  std::string seen;
  // Two parts read "A, and B", three read "A, B, and C": the last gets ", and ", those between a
  // plain comma, the first nothing.
  for (size_t i = 0; i < parts.size(); ++i) {
    seen += (i == 0 ? "" : i + 1 == parts.size() ? ", and " : ", ") + parts[i];
  }
  found.why = "/proc/cpuinfo, the kernel's view, " + seen +
              ": scripts and exporters that read it (grep avx2 /proc/cpuinfo, node_exporter's "
              "node_cpu_flag_info) say otherwise than programs that ask CPUID.";
  // A flag cleared by the boot word can be put right at its source, so it gets advice of its own.
  // With none cleared, the advice is to ask CPUID and XCR0 instead of the file.
  std::vector<int> cleared;
  for (const int feature : hidden) {
    if (clears(at.answer.clearcpuid, feature)) {
      cleared.push_back(feature);
    }
  }
  if (!cleared.empty()) {
    found.next = "The kernel hides " + flags_of(cleared) + " because " +
                 printable(at.answer.clearcpuid.word) +
                 " clears it for the kernel and /proc/cpuinfo, not for programs, which still use "
                 "it: remove it from there (and reboot) to make the two agree, or have scripts "
                 "ask avx_explain --require.";
  } else {
    found.next =
        "Have scripts ask CPUID and XCR0 (avx_explain --require NAME) rather than "
        "/proc/cpuinfo, which shows what the kernel itself uses (and nothing a kernel "
        "older than the feature knows of).";
  }
  return true;
}
