// The table of causes: each condition reads the facts, each text says what
// it means and what to change.
#include "causes.h"

#include <cstdio>
#include <cstring>

#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

// Turns the gathered facts about processor, operating system and environment into a list of
// causes, each with an explanation and a next step. find_causes empties the list and runs the
// condition functions in a fixed order; each reads the facts and appends through add, and shares
// no other state with the rest. Some conditions stay silent where another one explains the same
// symptom, so a change to one test has to be checked against the others. Texts are written with
// snprintf into fixed buffers and are cut off where they do not fit.
const feature_fact& feature(const explain_facts& facts, int which) { return facts.features[which]; }

// True when a single word both starts with prefix and holds contains anywhere; nullptr for
// contains drops the second test. Both must hold for the same word, so "gather_data_sampling="
// with "force" is not satisfied by a force in some other option.
bool command_line_has(const explain_facts& facts, const char* prefix, const char* contains) {
  for (size_t i = 0; i < facts.os.word_count; ++i) {
    const char* word = facts.os.words[i];
    if (strncmp(word, prefix, strlen(prefix)) == 0 &&
        (contains == nullptr || strstr(word, contains) != nullptr)) {
      return true;
    }
  }
  return false;
}

// The first word that starts with prefix, option name and value together, so that a text can quote
// it as the user wrote it. The pointer is the one held in facts; nullptr when no word matches.
const char* command_line_word(const explain_facts& facts, const char* prefix) {
  for (size_t i = 0; i < facts.os.word_count; ++i) {
    if (strncmp(facts.os.words[i], prefix, strlen(prefix)) == 0) {
      return facts.os.words[i];
    }
  }
  return nullptr;
}

// The hypervisor by its signature, in words a user knows it by.
const char* hypervisor_name(const explain_facts& facts) {
  const struct {
    const char* signature;
    const char* name;
  } known[] = {{"KVMKVMKVM", "KVM"},
               {"Microsoft Hv", "Hyper-V"},
               {"VBoxVBoxVBox", "VirtualBox"},
               {"VMwareVMware", "VMware"},
               {"TCGTCGTCGTCG", "QEMU's emulator (TCG)"},
               {"XenVMMXenVMM", "Xen"},
               {"bhyve bhyve ", "bhyve"}};
  for (const auto& entry : known) {
    // The whole signature has to match, including the space that ends bhyve's.
    if (strcmp(facts.hypervisor_signature, entry.signature) == 0) {
      return entry.name;
    }
  }
  // An unlisted hypervisor goes by its raw signature, and an empty one gets a phrase that still
  // fits after "This runs under". The pointer may lead into facts, so facts must outlive its use.
  return facts.hypervisor_signature[0] != '\0' ? facts.hypervisor_signature : "a hypervisor";
}

// Tells a processor without AVX2 from one whose CPUID is cut short: leaf 7 is out of reach, yet
// the trial of an AVX2 instruction succeeded. missing_features and cpuid_limit both ask this, so
// that exactly one of them explains the missing AVX2 claim when AVX is claimed.
bool avx2_hidden_by_limit(const explain_facts& facts) {
  return facts.highest_basic_leaf < 7 && feature(facts, feature_avx2).runs == 1;
}

// Writes the matching feature numbers to out in ascending order and returns how many there are.
// There is no size argument: out needs room for feature_count entries.
size_t features_where(const explain_facts& facts, bool (*test)(const feature_fact&), int* out) {
  size_t count = 0;
  for (int which = 0; which < feature_count; ++which) {
    if (test(facts.features[which])) {
      out[count++] = which;
    }
  }
  return count;
}

// A feature with no state of its own has enabled -1 and still counts here. Where the OS left the
// state off (0), a refusal is expected and belongs to os_causes.
bool claimed_but_refused(const feature_fact& fact) {
  return fact.claimed && fact.enabled != 0 && fact.runs == 0;
}
bool runs_but_not_claimed(const feature_fact& fact) { return !fact.claimed && fact.runs == 1; }

// Appends an entry with empty texts and returns it for the caller to fill. It does not check
// max_causes: the conditions add at most seven causes in one run, below the limit of 16, and a new
// condition must keep the total within it. The id is stored as a pointer, so pass a string
// literal.
cause& add(cause_list& list, const char* id) {
  cause& added = list.causes[list.count++];
  added.id = id;
  added.why[0] = added.next[0] = '\0';
  return added;
}

// Gathers the overrides that take effect into one cause, building two strings side by side: for
// A=1 and B=1, names becomes "A=1, B=1" and unsets becomes "unset A B".
void overrides(const explain_facts& facts, cause_list& list) {
  char names[cause_text_length] = "";
  char unsets[cause_text_length] = "unset";
  for (const override_fact& entry : facts.overrides) {
    if (!entry.takes_effect) {
      continue;
    }
    // The current length is both the place to append and the test for a separator. snprintf ends
    // the string within the space left, so used stays below the buffer's size and the subtraction
    // cannot wrap.
    const size_t used = strlen(names);
    snprintf(names + used, sizeof names - used, "%s%s=%s", used > 0 ? ", " : "", entry.variable,
             entry.value);
    const size_t unset_used = strlen(unsets);
    snprintf(unsets + unset_used, sizeof unsets - unset_used, " %s", entry.variable);
  }
  // No override took effect, so unsets is still the bare word "unset" and there is nothing to
  // report.
  if (names[0] == '\0') {
    return;
  }
  cause& found = add(list, "override-set");
  snprintf(found.why, sizeof found.why,
           "%s is set, and a value that does not begin with 0 takes effect (\"false\" and \"no\" "
           "too): the flag set's answers%s are turned off, in the report and in every program "
           "that honours these variables.",
           names, facts.report.avx2 == 0 ? " and the conversion trial" : "");
  snprintf(found.next, sizeof found.next,
           "%s (or set it to 0) in the environment the program inherits: a container image, a "
           "service unit, a login profile.",
           unsets);
}

// Adds at most one cause, for state the OS has left off, and looks for the setting behind it to
// choose the advice. The widest failure is tested first: without OSXSAVE there is no XCR0 to
// judge.
void os_causes(const explain_facts& facts, cause_list& list) {
  if (feature(facts, feature_xsave).claimed && !facts.osxsave) {
    cause& found = add(list, "os-disabled-xsave");
    snprintf(found.why, sizeof found.why,
             "The processor offers XSAVE%s, but the operating system has not enabled it "
             "(OSXSAVE is clear), so it saves no AVX state and no AVX code can run.",
             feature(facts, feature_avx).claimed ? " and AVX" : "");
    if (command_line_has(facts, "noxsave", nullptr)) {
      snprintf(found.next, sizeof found.next,
               "Remove noxsave from the kernel command line (/etc/default/grub, then "
               "update-grub) and reboot.");
    } else if (facts.os.has_command_line) {
      // A kernel command line is taken as the sign of Linux; without one, the advice below is for
      // Windows.
      snprintf(found.next, sizeof found.next,
               "The kernel has not enabled XSAVE: look at its command line and its log "
               "(dmesg | grep x86/fpu).");
    } else {
      snprintf(found.next, sizeof found.next,
               "Windows has XSAVE turned off: run bcdedit /set xsavedisable 0 as administrator "
               "and restart.");
    }
    // The YMM test below would only restate the same failure, so this cause stands alone.
    return;
  }
  // Compares enabled with 0 exactly: -1 means that no state is needed, not that the OS refused it.
  if (facts.osxsave && feature(facts, feature_avx).claimed &&
      feature(facts, feature_avx).enabled == 0) {
    cause& found = add(list, "os-disabled-ymm");
    snprintf(found.why, sizeof found.why,
             "The processor offers AVX, but the operating system does not save the YMM "
             "registers (XCR0 = 0x%llx, without bit 2), so AVX code would fault or lose its "
             "upper halves.",
             static_cast<unsigned long long>(facts.xcr0));
    const char* clearcpuid = command_line_word(facts, "clearcpuid=");
    // Either sign is enough: the option on the command line asks for force, or the kernel's own
    // state text says "AVX disabled".
    const bool gds_off_avx =
        command_line_has(facts, "gather_data_sampling=", "force") ||
        (facts.os.gds_state_known && strstr(facts.os.gds_state, "AVX disabled") != nullptr);
    // An explicit clearcpuid that names avx goes before the mitigation, because removing that word
    // is the more direct remedy.
    if (clearcpuid != nullptr && strstr(clearcpuid, "avx") != nullptr) {
      snprintf(found.next, sizeof found.next, "Remove %s from the kernel command line and reboot.",
               clearcpuid);
    } else if (gds_off_avx) {
      // The brackets hold the kernel's state text, the command line word, or both. The "; " is
      // printed only when both exist, and a missing part becomes an empty string, so that %s never
      // receives nullptr.
      snprintf(
          found.next, sizeof found.next,
          "The kernel's gather-data-sampling mitigation has turned AVX off (%s%s%s): "
          "update the processor's microcode, which mitigates it without that, or accept "
          "the risk with gather_data_sampling=off.",
          facts.os.gds_state_known ? facts.os.gds_state : "",
          facts.os.gds_state_known && command_line_word(facts, "gather_data_sampling=") ? "; " : "",
          command_line_word(facts, "gather_data_sampling=") != nullptr
              ? command_line_word(facts, "gather_data_sampling=")
              : "");
    } else {
      snprintf(found.next, sizeof found.next,
               "The operating system leaves AVX off: look at its configuration and, on Linux, "
               "its log (dmesg | grep x86/fpu).");
    }
  }
}

// Reports AVX or AVX2 that CPUID does not claim, as at most one cause. The id and advice depend on
// whether a hypervisor is present: a virtual machine can be given another CPU model, while bare
// hardware cannot be changed by a setting.
void missing_features(const explain_facts& facts, cause_list& list) {
  const feature_fact& avx = feature(facts, feature_avx);
  const feature_fact& avx2 = feature(facts, feature_avx2);
  // The condition of os-disabled-xsave. It keeps a missing AVX claim from being blamed on the
  // processor when the OS has XSAVE off.
  const bool os_refuses = feature(facts, feature_xsave).claimed && !facts.osxsave;
  if (!avx.claimed && !os_refuses) {
    if (facts.hypervisor) {
      cause& found = add(list, "vm-model-lacks-avx");
      snprintf(found.why, sizeof found.why,
               "This runs under %s, and the CPU model it gives the machine has no AVX "
               "(generic models such as kvm64 and qemu64 have none), whatever the host has.",
               hypervisor_name(facts));
      // VirtualBox gets advice of its own, since there the host's Windows features are the thing
      // to change rather than the CPU model.
      if (strcmp(facts.hypervisor_signature, "VBoxVBoxVBox") == 0) {
        snprintf(found.next, sizeof found.next,
                 "On a Windows host, VirtualBox runs on Hyper-V and hides AVX there: turn off "
                 "the Windows features Hyper-V, Virtual Machine Platform and Windows Hypervisor "
                 "Platform, and memory integrity (Core isolation), then restart.");
      } else {
        snprintf(found.next, sizeof found.next,
                 "Give the machine a CPU model with AVX2: host-passthrough (libvirt), \"host\" "
                 "(Proxmox, QEMU -cpu host), or an x86-64-v3 model such as Haswell.");
      }
    } else {
      cause& found = add(list, "processor-lacks-avx");
      snprintf(found.why, sizeof found.why,
               "The processor predates AVX (first in Sandy Bridge and Bulldozer, 2011).");
      snprintf(found.next, sizeof found.next,
               "Run AVX builds on a newer processor, or use a build for x86-64-v2 or older.");
    }
    // Without AVX, a second cause for AVX2 would add nothing.
    return;
  }
  // avx.claimed is asked again because AVX may be unclaimed here too, when os_refuses skipped the
  // block above. AVX2 hidden by a CPUID limit is left to cpuid_limit.
  if (avx.claimed && !avx2.claimed && !avx2_hidden_by_limit(facts)) {
    if (facts.hypervisor) {
      cause& found = add(list, "vm-model-lacks-avx2");
      snprintf(found.why, sizeof found.why,
               "This runs under %s, and the CPU model it gives the machine has AVX but no AVX2.",
               hypervisor_name(facts));
      snprintf(found.next, sizeof found.next,
               "Give the machine a CPU model with AVX2: host-passthrough, \"host\", or an "
               "x86-64-v3 model such as Haswell (where the host has AVX2).");
    } else {
      cause& found = add(list, "processor-lacks-avx2");
      snprintf(found.why, sizeof found.why,
               "The processor has AVX but predates AVX2 (first in Haswell, 2013, and Excavator, "
               "2015).");
      snprintf(found.next, sizeof found.next,
               "Run AVX2 builds on a newer processor, or use a build for AVX or x86-64-v2.");
    }
  }
}

// Explains AVX2 that runs while CPUID stops short of leaf 7, for example at a highest leaf of 4.
// If AVX2 is unclaimed, inconsistent lists it as well, under runs-but-not-claimed.
void cpuid_limit(const explain_facts& facts, cause_list& list) {
  if (facts.highest_basic_leaf >= 7 || !avx2_hidden_by_limit(facts)) {
    return;
  }
  cause& found = add(list, "cpuid-limited");
  snprintf(found.why, sizeof found.why,
           "CPUID's highest basic leaf is %u, below leaf 7, which holds AVX2: nothing that asks "
           "CPUID sees AVX2, yet AVX2 code runs here.",
           static_cast<unsigned>(facts.highest_basic_leaf));
  snprintf(found.next, sizeof found.next,
           "Lift the limit: turn off \"Limit CPUID Maxval\" in the firmware setup; under WSL 1, "
           "move the distribution to WSL 2 (wsl --set-version NAME 2).");
}

// Compares what CPUID claims with what the trials showed, in both directions. The two causes are
// independent, so both can be added in one run, for different features.
void inconsistent(const explain_facts& facts, cause_list& list) {
  int features[feature_count];
  char names[names_length];
  size_t count = features_where(facts, claimed_but_refused, features);
  if (count > 0) {
    join_feature_names(features, count, names, sizeof names);
    cause& found = add(list, "claimed-but-refused");
    snprintf(found.why, sizeof found.why,
             "CPUID claims %s and the OS enables it, yet the instruction is refused: an emulator "
             "or hypervisor whose CPU model promises more than it implements.",
             names);
    snprintf(found.next, sizeof found.next,
             "Do not trust CPUID on this machine: give it a CPU model its emulator or "
             "hypervisor implements in full, or builds that do not use %s.",
             names);
  }
  // The arrays are used a second time; the first cause already holds its own copy of the names in
  // its texts.
  count = features_where(facts, runs_but_not_claimed, features);
  if (count > 0) {
    join_feature_names(features, count, names, sizeof names);
    cause& found = add(list, "runs-but-not-claimed");
    snprintf(found.why, sizeof found.why,
             "%s runs here although CPUID does not claim it: a program that asks CPUID will not "
             "use it.",
             names);
    snprintf(found.next, sizeof found.next,
             "Code built for it runs; programs that choose their code by CPUID take their "
             "slower path until CPUID claims it.");
  }
}

// x86-64-v3 features the processor does not claim, where AVX2 itself is
// there: what a -march=haswell build still lacks. (Features the OS leaves
// off are the OS causes' to explain.)
void haswell_and_v3(const explain_facts& facts, cause_list& list) {
  int missing[feature_count];
  size_t count = 0;
  for (int which = 0; which < feature_count; ++which) {
    if (feature_level(which) <= 3 && !facts.features[which].claimed) {
      missing[count++] = which;
    }
  }
  // When AVX2 is unclaimed, an earlier condition has already added a cause: os_causes with XSAVE
  // off, cpuid_limit with a hidden leaf 7, or missing_features.
  if (count == 0 || !feature(facts, feature_avx2).claimed) {
    return;
  }
  char names[names_length];
  join_feature_names(missing, count, names, sizeof names);
  // A passing Haswell check decides the id first, because that check is what misleads the user;
  // only otherwise does the hypervisor matter. The advice below depends on the hypervisor in
  // either case.
  cause& found = add(list, facts.report.haswell == 1
                               ? "haswell-but-not-v3"
                               : (facts.hypervisor ? "vm-model-lacks-v3" : "processor-lacks-v3"));
  if (facts.report.haswell == 1) {
    snprintf(found.why, sizeof found.why,
             "The Haswell check passes, but x86-64-v3 also needs %s, which it does not ask: "
             "code built for x86-64-v3 or -march=haswell dies here with SIGILL, and the dynamic "
             "loader refuses libraries marked x86-64-v3.",
             names);
  } else {
    snprintf(found.why, sizeof found.why,
             "AVX2 is here, but x86-64-v3 also needs %s: code built for x86-64-v3 or "
             "-march=haswell dies here with SIGILL.",
             names);
  }
  snprintf(found.next, sizeof found.next,
           "%s, or use builds for x86-64-v2 with AVX2 chosen at run time.",
           facts.hypervisor ? "Give the machine a CPU model with every x86-64-v3 feature "
                              "(host-passthrough, or Haswell)"
                            : "Run x86-64-v3 builds on a processor with them");
}

}  // namespace

// Size must be at least 1 for the terminator, and each number must be a real feature, since
// feature_name gives nullptr for others. A count of 0 leaves an empty string, and names that do
// not fit are cut off.
void join_feature_names(const int* features, size_t count, char* out, size_t size) {
  out[0] = '\0';
  for (size_t i = 0; i < count; ++i) {
    const size_t used = strlen(out);
    snprintf(out + used, size - used, "%s%s", i > 0 ? ", " : "", feature_name(features[i]));
  }
}

// The order of the calls is the order in which the reader sees the causes: settings that can be
// undone come first, then the OS, then the processor. Whatever list held before is dropped by
// resetting the count.
void find_causes(const explain_facts& facts, cause_list& list) {
  list.count = 0;
  overrides(facts, list);
  os_causes(facts, list);
  missing_features(facts, list);
  cpuid_limit(facts, list);
  inconsistent(facts, list);
  haswell_and_v3(facts, list);
  // Must stay last, as it relies on every condition having run. An empty list implies that AVX and
  // AVX2 are claimed, since a missing claim of either adds a cause above.
  if (list.count == 0) {
    cause& found = add(list, "all-good");
    snprintf(found.why, sizeof found.why,
             "The processor claims AVX and AVX2, the operating system saves their registers, and "
             "AVX2 code runs: x86-64-v3 builds and the report's kernel run here.");
    snprintf(found.next, sizeof found.next, "Nothing to change.");
  }
}
