// The registers the OS saves (XCR0 and OSXSAVE) against the features that
// need them, and AMX's tile data, which Linux hands out on request.
#include <cstdio>

#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"

using namespace avx_report;

namespace {

// Writes 7 as "0x7". The longest result is 18 characters and the terminator, which fits in the 24.
// The cast is there because %llx wants unsigned long long, which uint64_t need not be.
std::string hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

// "Remove clearcpuid=avx from the kernel command line" where it is all the
// word holds, else the entries to take out of it.
std::string remove_from_clearcpuid(const clearcpuid_use& use, const std::string& entries) {
  std::string text;
  // With a single entry the whole word can go. With several, only those in entries are named, so
  // that the others the user put there stay in force.
  if (use.entries.size() == 1) {
    text = "Remove " + printable(use.word) + " from the kernel command line";
  } else {
    text = "Remove " + printable(entries) + " from " + printable(use.word) +
           " on the kernel command line";
  }
  text += " (/etc/default/grub, then update-grub) and reboot.";
  // Once the last clearcpuid= is taken out, an earlier one becomes the last, so the reader has to
  // know which of them counts.
  if (use.instances > 1) {
    text += " The kernel reads only the last clearcpuid= of the command line.";
  }
  return text;
}

// Whether a wanted feature that the processor claims needs this state, so that the OS is not
// blamed for registers nobody asked about or the processor lacks. state_osxsave accepts a feature
// with any state at all. state_ymm also accepts ZMM features, which need the YMM registers too:
// AVX-512F alone passes for state_ymm, but AVX alone does not pass for state_zmm.
bool wants_state(const cause_context& at, x86_state lowest) {
  for (int feature = 0; feature < feature_count; ++feature) {
    const x86_state state = feature_state(feature);
    if (at.any_wanted[feature] && fact_of(at, feature).claimed && state != state_none &&
        (lowest == state_osxsave || state == lowest ||
         (lowest == state_ymm && state == state_zmm))) {
      return true;
    }
  }
  return false;
}

// A claim of any one of the three is enough, since they all work on the same tile state.
bool amx_wanted(const cause_context& at) {
  const int amx[] = {feature_amx_tile, feature_amx_int8, feature_amx_bf16};
  return std::any_of(std::begin(amx), std::end(amx), [&](int feature) {
    return at.any_wanted[feature] && fact_of(at, feature).claimed;
  });
}

}  // namespace

// The broadest of the register causes: with OSXSAVE clear no extended state is usable, so it holds
// for any wanted feature that needs one.
bool find_xsave_off(const cause_context& at, found_cause& found) {
  if (!xsave_off(at) || !wants_state(at, state_osxsave)) {
    return false;
  }
  found.level = feature_level(feature_xsave);
  found.why = std::string("The processor offers XSAVE") +
              (fact_of(at, feature_avx).claimed ? " and AVX" : "") +
              ", but the operating system has not enabled it (OSXSAVE is clear), so it saves no "
              "AVX state and no AVX code can run.";
  const clearcpuid_use& use = at.answer.clearcpuid;
  // The remedies go from the certain to the general: a noxsave on the command line, then a
  // clearcpuid entry, then the advice to look further. A system without a kernel command line is
  // taken for Windows.
  if (command_line_has(at.facts.os, "noxsave")) {
    found.next =
        "Remove noxsave from the kernel command line (/etc/default/grub, then update-grub) and "
        "reboot.";
  } else if (clears_state(use, state_osxsave)) {
    found.next = remove_from_clearcpuid(use, entries_clearing_state(use, state_osxsave));
  } else if (at.facts.os.has_command_line) {
    found.next =
        "The kernel has not enabled XSAVE: look at its command line and its log (dmesg | grep "
        "x86/fpu).";
  } else {
    found.next =
        "Windows has XSAVE turned off: run bcdedit /set xsavedisable 0 as administrator and "
        "restart.";
  }
  return true;
}

// Holds for a wanted AVX-512 feature as well, through wants_state, and is then filed under AVX's
// level, because the YMM registers are what is missing first.
bool find_ymm_off(const cause_context& at, found_cause& found) {
  if (!ymm_off(at) || !wants_state(at, state_ymm)) {
    return false;
  }
  found.level = feature_level(feature_avx);
  found.why =
      "The processor offers AVX, but the operating system does not save the YMM "
      "registers (XCR0 = " +
      hex(at.facts.xcr0) + ", without bit 2), so AVX code would fault or lose its upper halves.";
  const os_facts& os = at.facts.os;
  const clearcpuid_use& use = at.answer.clearcpuid;
  const std::string gds_word = command_line_word(os, "gather_data_sampling=", false);
  // Either sign is enough: the word that forces the mitigation, or the kernel's own report that it
  // disabled AVX. The report is read only where gds_state_known says there is one.
  const bool gds_off_avx =
      gds_word == "gather_data_sampling=force" ||
      (os.gds_state_known && os.gds_state.find("AVX disabled") != std::string::npos);
  // Asked before the mitigation, because a clearcpuid entry that takes AVX away does so whatever
  // the mitigation does.
  if (clears_state(use, state_ymm)) {
    found.next = remove_from_clearcpuid(use, entries_clearing_state(use, state_ymm));
  } else if (gds_off_avx) {
    // The evidence for the parentheses: the kernel's report, held to 60, then the command line's
    // word, with "; " between them only when both are there. One of the two is always present, or
    // gds_off_avx would be false.
    std::string seen = os.gds_state_known ? printable_in_part(os.gds_state, 60) : "";
    if (!gds_word.empty()) {
      seen += (seen.empty() ? "" : "; ") + printable(gds_word);
    }
    found.next = "The kernel's gather-data-sampling mitigation has turned AVX off (" + seen +
                 "): update the processor's microcode, which mitigates it without that, or "
                 "accept the risk with gather_data_sampling=off.";
  } else {
    found.next =
        "The operating system leaves AVX off: look at its configuration and, on Linux, its log "
        "(dmesg | grep x86/fpu).";
  }
  return true;
}

bool find_zmm_off(const cause_context& at, found_cause& found) {
  // An XCR0 of 0x7 has bits 0 to 2, enough for AVX, but none of bits 5 to 7 (0xe0), which AVX-512
  // needs for its opmasks and ZMM registers.
  if (!zmm_off(at) || !wants_state(at, state_zmm)) {
    return false;
  }
  // The same conditions wants_state has just found met, so the list in the parentheses has at
  // least one name.
  const std::vector<int> claimed = features_where(at.any_wanted, [&](int feature) {
    return feature_state(feature) == state_zmm && fact_of(at, feature).claimed;
  });
  found.level = feature_level(feature_avx512f);
  found.why = "The processor offers AVX-512 (" + joined_names(claimed) +
              "), but the operating system does not save the opmask and ZMM registers (XCR0 = " +
              hex(at.facts.xcr0) + ", without bits 5 to 7), so AVX-512 code would fault.";
  const clearcpuid_use& use = at.answer.clearcpuid;
  if (clears_state(use, state_zmm)) {
    found.next = remove_from_clearcpuid(use, entries_clearing_state(use, state_zmm));
  } else if (at.facts.os.has_command_line) {
    found.next =
        "The kernel leaves AVX-512's registers off: look at its command line and its log (dmesg "
        "| grep x86/fpu); under a hypervisor, at the machine's XSAVE and AVX-512 settings.";
  } else {
    found.next =
        "The operating system leaves AVX-512's registers off: update it, and under a hypervisor "
        "look at the machine's XSAVE and AVX-512 settings.";
  }
  return true;
}

bool find_amx_state_off(const cause_context& at, found_cause& found) {
  // A clear OSXSAVE is left to find_xsave_off, since no tile state can be on without it. An XCR0
  // of 0xe7 gets here: it has AVX-512's bits but not 17 and 18, which would make it 0x600e7.
  if (!at.facts.osxsave || !amx_wanted(at) || fact_of(at, feature_amx_tile).enabled != 0) {
    return false;
  }
  found.level = 5;
  found.why =
      "The processor offers AMX, but the operating system does not enable its tile "
      "state (XCR0 = " +
      hex(at.facts.xcr0) + ", without bits 17 and 18), so tile instructions fault.";
  found.next = at.facts.os.has_command_line
                   ? "Linux enables it from 5.16 on: run a newer kernel; under a hypervisor, give "
                     "the machine AMX's state as well."
                   : "Update the operating system to one that enables AMX; under a hypervisor, "
                     "give the machine AMX's state as well.";
  return true;
}

// Linux hands out AMX's tile data to a process that asks for it alone. By
// default named only where the kernel refused avx_explain.
bool find_amx_permission(const cause_context& at, found_cause& found) {
  const os_facts& os = at.facts.os;
  // Needs the tile state on (enabled at 1), where find_amx_state_off needs it off (0), so the two
  // never hold together. A refusal is always reported; a granted request only under
  // asked.required, where the program in question must still ask for itself.
  if (!os.amx_permission_asked || !amx_wanted(at) || fact_of(at, feature_amx_tile).enabled != 1 ||
      (!at.answer.asked.required && os.amx_permission_granted)) {
    return false;
  }
  found.level = 5;
  found.why =
      "Linux gives a process AMX's tile data only once it asks, with "
      "arch_prctl(ARCH_REQ_XCOMP_PERM, XFEATURE_XTILEDATA): a program whose first tile "
      "instruction comes before that dies with SIGILL. The kernel " +
      (os.amx_permission_granted
           ? std::string("granted it to avx_explain.")
           : "refused avx_explain: " + printable(os.amx_permission_error) + ".");
  // A grant holds for the process that asked, so even then the program has something to do, while
  // a refusal has to be traced on the machine.
  found.next = os.amx_permission_granted
                   ? "Have the program ask for it before its first tile instruction (libraries "
                     "that use AMX do); nothing on the machine needs to change."
                   : "Find what refuses it: a seccomp filter of the container or the service "
                     "(the sandbox must allow arch_prctl), or a kernel older than 5.16.";
  return true;
}
