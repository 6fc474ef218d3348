// The table of causes. A cause concerns the features asked for: by default
// (no --require) the levels up to x86-64-v3 for what a machine lacks, and
// every feature for what the OS, the loader or the emulator gets wrong;
// with --require, only what it names.
#include "causes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>

#include "cpu/baseline_build.h"
#include "printable.h"
#include "processor_lines.h"

using namespace avx_report;

namespace {

struct context {
  const explain_answer& answer;
  const explain_facts& facts;
  // Features whose absence is a cause: the default need's, or those asked.
  bool lack_wanted[feature_count];
  // Features whose misconfiguration is a cause: every one by default.
  bool any_wanted[feature_count];
};

using finder = std::function<bool(const context&, found_cause&)>;

struct cause_rule {
  cause_id which;
  const char* id;
  const char* summary;
  finder find;
};

const feature_fact& fact_of(const context& at, int feature) { return at.facts.features[feature]; }

// Withdrawn for an erratum: feature-withdrawn's, which no other cause
// explains otherwise.
bool withdrawn(const context& at, int feature) { return at.answer.withdrawn.feature[feature]; }

bool hidden_by_limit(const context& at, int feature) {
  cpuid_bit where{};
  feature_cpuid_bit(feature, where);
  const feature_fact& fact = fact_of(at, feature);
  return where.leaf == 7 && at.facts.highest_basic_leaf < 7 && !fact.claimed && fact.runs == 1;
}

// The OS causes' conditions: a claimed feature's state left off is theirs
// to explain.
bool xsave_off(const context& at) {
  return fact_of(at, feature_xsave).claimed && !at.facts.osxsave;
}
bool ymm_off(const context& at) {
  return at.facts.osxsave && fact_of(at, feature_avx).claimed &&
         fact_of(at, feature_avx).enabled == 0;
}
bool zmm_off(const context& at) {
  return at.facts.osxsave && fact_of(at, feature_avx512f).claimed &&
         fact_of(at, feature_avx512f).enabled == 0;
}
bool state_off_explained(const context& at, int feature) {
  switch (feature_state(feature)) {
    case state_osxsave:
      return xsave_off(at);
    case state_ymm:
      return xsave_off(at) || ymm_off(at);
    case state_zmm:
      return xsave_off(at) || ymm_off(at) || zmm_off(at);
    default:
      return false;
  }
}

std::vector<int> features_where(const bool (&wanted)[feature_count],
                                const std::function<bool(int)>& test) {
  std::vector<int> found;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (wanted[feature] && test(feature)) {
      found.push_back(feature);
    }
  }
  return found;
}

int lowest_level(const std::vector<int>& features) {
  int lowest = 5;
  for (const int feature : features) {
    const int level = feature_level(feature);
    lowest = level != 0 && level < lowest ? level : lowest;
  }
  return lowest;
}

std::string hex(uint64_t value) {
  char text[24];
  snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

std::string flags_of(const std::vector<int>& features) {
  std::string flags;
  for (const int feature : features) {
    flags += (flags.empty() ? "" : ", ") + std::string(feature_linux_name(feature));
  }
  return flags;
}

// "Remove clearcpuid=avx from the kernel command line" where it is all the
// word holds, else the entries to take out of it.
std::string remove_from_clearcpuid(const clearcpuid_use& use, const std::string& entries) {
  std::string text;
  if (use.entries.size() == 1) {
    text = "Remove " + printable(use.word) + " from the kernel command line";
  } else {
    text = "Remove " + printable(entries) + " from " + printable(use.word) +
           " on the kernel command line";
  }
  text += " (/etc/default/grub, then update-grub) and reboot.";
  if (use.instances > 1) {
    text += " The kernel reads only the last clearcpuid= of the command line.";
  }
  return text;
}

bool find_override(const context& at, found_cause& found) {
  if (at.answer.asked.required) {
    return false;  // they change the report's flag set, never a feature or a level
  }
  std::string names;
  std::string unsets = "unset";
  for (const override_fact& entry : at.facts.overrides) {
    if (!entry.takes_effect) {
      continue;
    }
    names += (names.empty() ? "" : ", ") + std::string(entry.variable) + "=" +
             printable_in_part(entry.value, 40);
    unsets += std::string(" ") + entry.variable;
  }
  if (names.empty()) {
    return false;
  }
  found.level = 0;
  found.why = names +
              " is set, and a value that does not begin with 0 takes effect (\"false\" and \"no\" "
              "too): the flag set's answers" +
              (at.facts.report.avx2 == 0 ? " and the conversion trial" : "") +
              " are turned off, in the report and in every program that honours these "
              "variables.";
  found.next = unsets +
               " (or set it to 0) in the environment the program inherits: a container image, a "
               "service unit, a login profile.";
  return true;
}

bool find_tunables(const context& at, found_cause& found) {
  const loader_masks& loader = at.answer.loader;
  if (!loader.hwcaps_set || (at.answer.asked.required && at.answer.asked.level == 0)) {
    return false;  // a feature asked for alone is the program's to use, whatever the loader says
  }
  const std::vector<int> masked = features_where(at.any_wanted, [&](int feature) {
    return loader.masked[feature] && usable(fact_of(at, feature));
  });
  if (masked.empty()) {
    return false;
  }
  found.level = lowest_level(masked);
  std::string items;
  for (const int feature : masked) {
    const char* name = feature_glibc_name(feature);
    if (name != nullptr &&
        ("," + loader.value + ",").find(std::string(",-") + name + ",") != std::string::npos) {
      items += (items.empty() ? "-" : ", -") + std::string(name);
    }
  }
  if (loader.no_vector_state) {
    items += items.empty() ? "-XSAVE" : ", -XSAVE";
  }
  found.why = "GLIBC_TUNABLES sets glibc.cpu.hwcaps=" + printable_in_part(loader.value, 60) +
              ", which masks " + listed_names(masked) +
              (loader.no_vector_state
                   ? " (with XSAVE masked and no XSAVEC in its place, the loader cannot save the "
                     "vector registers)"
                   : "") +
              " for the dynamic loader and glibc's own choice of code: the loader takes " +
              level_name(found.level) +
              " and up for unsupported and no longer picks libraries from their glibc-hwcaps "
              "folders, and glibc uses its slower functions, although the processor and the OS "
              "allow them (programs and libraries marked for the level still load: the loader "
              "checks markers against the processor alone).";
  found.next = "Remove " + items +
               " from glibc.cpu.hwcaps in GLIBC_TUNABLES where the program inherits it: a "
               "container image, a service unit, a login profile.";
  return true;
}

bool wants_state(const context& at, x86_state lowest) {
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

bool find_xsave_off(const context& at, found_cause& found) {
  if (!xsave_off(at) || !wants_state(at, state_osxsave)) {
    return false;
  }
  found.level = feature_level(feature_xsave);
  found.why = std::string("The processor offers XSAVE") +
              (fact_of(at, feature_avx).claimed ? " and AVX" : "") +
              ", but the operating system has not enabled it (OSXSAVE is clear), so it saves no "
              "AVX state and no AVX code can run.";
  const clearcpuid_use& use = at.answer.clearcpuid;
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

bool find_ymm_off(const context& at, found_cause& found) {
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
  const bool gds_off_avx =
      gds_word == "gather_data_sampling=force" ||
      (os.gds_state_known && os.gds_state.find("AVX disabled") != std::string::npos);
  if (clears_state(use, state_ymm)) {
    found.next = remove_from_clearcpuid(use, entries_clearing_state(use, state_ymm));
  } else if (gds_off_avx) {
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

bool find_zmm_off(const context& at, found_cause& found) {
  if (!zmm_off(at) || !wants_state(at, state_zmm)) {
    return false;
  }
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

bool find_cpuid_limit(const context& at, found_cause& found) {
  const std::vector<int> hidden =
      features_where(at.any_wanted, [&](int feature) { return hidden_by_limit(at, feature); });
  if (hidden.empty()) {
    return false;
  }
  found.level = lowest_level(hidden);
  found.why = "CPUID's highest basic leaf is " + std::to_string(at.facts.highest_basic_leaf) +
              ", below leaf 7, which holds " + listed_names(hidden) +
              ": nothing that asks CPUID sees them, yet their code runs here.";
  found.next = cpuid_limit_fix(at.answer.where);
  return true;
}

// The features of one level that the machine lacks, and those its missing
// AVX or AVX-512 leaves without their registers.
struct lacked {
  std::vector<int> features;  // not claimed
  std::vector<int> stranded;  // claimed, their state off with no OS cause for it
  bool all_run = false;       // every one of them runs all the same (a hypervisor's host)
  bool any_refused = false;
};

lacked lacked_at(const context& at, int level) {
  lacked found;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (!at.lack_wanted[feature] || feature_level(feature) != level) {
      continue;
    }
    const feature_fact& fact = fact_of(at, feature);
    if (withdrawn(at, feature)) {
      continue;
    }
    if (!fact.claimed && !hidden_by_limit(at, feature)) {
      found.features.push_back(feature);
    } else if (fact.claimed && fact.enabled == 0 && !state_off_explained(at, feature)) {
      found.stranded.push_back(feature);
    }
  }
  found.all_run = !found.features.empty();
  for (const int feature : found.features) {
    found.all_run = found.all_run && fact_of(at, feature).runs == 1;
    found.any_refused = found.any_refused || fact_of(at, feature).runs == 0;
  }
  return found;
}

std::string consequence(const lacked& gap, int level) {
  if (gap.all_run) {
    return "their instructions run here (the host has them), but CPUID does not claim them, so "
           "the loader refuses builds for " +
           std::string(level_name(level)) + " and programs that ask CPUID do without them.";
  }
  switch (level) {
    case 1:
      return "no 64-bit x86 program runs here.";
    case 2:
      return "the dynamic loader refuses builds for x86-64-v2 and up (\"Fatal glibc error: CPU "
             "does not support x86-64-v2\", as RHEL 9 and its rebuilds print).";
    case 4:
      return "programs and libraries built for x86-64-v4 do not run here, and programs that "
             "choose AVX-512 code at run time take another path.";
    default:
      return std::string(gap.any_refused ? "code built for x86-64-v3 or -march=haswell dies here "
                                           "with SIGILL, and "
                                         : "") +
             "the dynamic loader refuses programs and libraries marked x86-64-v3.";
  }
}

std::string vm_intro(const context& at) {
  const platform_kind kind = at.answer.where.kind;
  const bool emulator = kind == platform_kind::qemu_user || kind == platform_kind::qemu_tcg ||
                        kind == platform_kind::qemu_system;
  return "This runs under " + at.answer.where.name + ", and the CPU model it " +
         (emulator ? "emulates" : "gives the machine");
}

// QEMU's generic models name themselves in their brand.
bool generic_model(const context& at) {
  return strstr(at.facts.brand, "QEMU Virtual CPU") != nullptr ||
         strstr(at.facts.brand, "Common KVM processor") != nullptr ||
         strstr(at.facts.brand, "Common 32-bit KVM processor") != nullptr;
}

std::string highest_build(const context& at) {
  const int highest = at.answer.highest_allowed;
  return highest >= 1 ? std::string("builds for ") + level_name(highest) : "32-bit (i686) builds";
}

std::string with_reason(const std::string& reason, const std::string& otherwise) {
  return reason.empty() ? otherwise : reason;
}

// x86-64-v1, v2 and v4: one cause each for a virtual machine and for a
// processor.
bool find_level_gap(const context& at, found_cause& found, int level, bool in_vm) {
  if (at.facts.hypervisor != in_vm) {
    return false;
  }
  const lacked gap = lacked_at(at, level);
  if (gap.features.empty()) {
    return false;
  }
  found.level = level;
  const std::string names = listed_names(gap.features);
  const char* level_word = level_name(level);
  if (in_vm) {
    found.why = vm_intro(at) + " does not claim " + names + ", which " + level_word + " needs" +
                (generic_model(at) ? " (QEMU's generic models, kvm64 and qemu64, lack it)" : "") +
                ": " + consequence(gap, level);
    found.next = hidden_features_fix(at.answer.where, level, names);
    return true;
  }
  const lacking kind = level == 1 ? lacking::long_mode : level == 2 ? lacking::v2 : lacking::avx512;
  found.why = "The processor lacks " + names + ", which " + level_word +
              " needs: " + consequence(gap, level) + " " + processor_line_reason(at.facts, kind);
  switch (level) {
    case 1:
      found.next = "Run 32-bit (i686) builds on it, or use a 64-bit machine.";
      break;
    case 2:
      found.next = std::string(
                       "Use builds for the x86-64 baseline (x86-64-v1) here, such as "
                       "those of distributions that still build for it; ") +
                   "builds for x86-64-v2 and up (RHEL 9 and its rebuilds among them) need "
                   "another machine (Intel from Nehalem on, AMD from Bulldozer on).";
      break;
    default:
      found.next = "Use " + highest_build(at) +
                   " here; builds for x86-64-v4 need a processor with AVX-512 (Intel Xeons from "
                   "Skylake-SP on, AMD from Zen 4 on).";
      break;
  }
  return true;
}

// x86-64-v3: one cause, by what is missing first: AVX, then AVX2, then the
// rest (where the Haswell check passes, the rest is what it does not ask).
// Whether the machine has AVX (or has it hidden by a limit on CPUID), asked
// or not: without it no feature of AVX's registers is there either.
bool machine_has_avx(const context& at) {
  return fact_of(at, feature_avx).claimed || hidden_by_limit(at, feature_avx);
}

cause_id v3_cause(const context& at, const lacked& gap) {
  bool lacks_avx = std::count(gap.features.begin(), gap.features.end(), feature_avx) > 0;
  const bool lacks_avx2 = std::count(gap.features.begin(), gap.features.end(), feature_avx2) > 0;
  const bool vm = at.facts.hypervisor;
  // AVX2, FMA or F16C asked on a machine without AVX: AVX is what it lacks.
  for (const int feature : gap.features) {
    lacks_avx = lacks_avx || (feature_state(feature) == state_ymm && !machine_has_avx(at));
  }
  if (lacks_avx) {
    return vm ? cause_vm_model_lacks_avx : cause_processor_lacks_avx;
  }
  if (lacks_avx2) {
    return vm ? cause_vm_model_lacks_avx2 : cause_processor_lacks_avx2;
  }
  if (at.facts.report.haswell == 1) {
    return cause_haswell_but_not_v3;
  }
  return vm ? cause_vm_model_lacks_v3 : cause_processor_lacks_v3;
}

bool find_v3_gap(const context& at, found_cause& found, cause_id which) {
  lacked gap = lacked_at(at, 3);
  if (gap.features.empty() || v3_cause(at, gap) != which) {
    return false;
  }
  found.level = 3;
  const bool vm = at.facts.hypervisor;
  std::vector<int> others;
  for (const int feature : gap.features) {
    if (feature != feature_avx && feature != feature_avx2) {
      others.push_back(feature);
    }
  }
  const std::string also =
      others.empty() ? "" : " x86-64-v3 also needs " + listed_names(others) + ", which it lacks.";
  const std::string stranded =
      gap.stranded.empty()
          ? ""
          : " Its claim of " + listed_names(gap.stranded) +
                " comes to nothing: their instructions need AVX's registers, which an OS saves "
                "only where AVX is there.";
  const std::string names = listed_names(gap.features);
  switch (which) {
    case cause_vm_model_lacks_avx:
      found.why =
          vm_intro(at) + " has no AVX" +
          (generic_model(at) ? " (QEMU's generic models, kvm64 and qemu64, have none)" : "") +
          ", whatever the host has: neither AVX nor AVX2 code runs." + stranded + also;
      found.next = hidden_features_fix(at.answer.where, 3, "AVX and AVX2");
      break;
    case cause_processor_lacks_avx:
      found.why =
          with_reason(processor_line_reason(at.facts, lacking::avx), "The processor has no AVX.") +
          " Neither AVX nor AVX2 code runs here." + stranded + also;
      found.next =
          "Run AVX builds on a processor that has AVX, or use " + highest_build(at) + " here.";
      break;
    case cause_vm_model_lacks_avx2:
      found.why = vm_intro(at) + " has AVX but no AVX2." + also;
      found.next = hidden_features_fix(at.answer.where, 3, names);
      break;
    case cause_processor_lacks_avx2:
      found.why = with_reason(processor_line_reason(at.facts, lacking::avx2),
                              "The processor has AVX but no AVX2.") +
                  also;
      found.next =
          "Run AVX2 builds on a processor that has AVX2, or use " + highest_build(at) + " here.";
      break;
    case cause_haswell_but_not_v3:
      found.why = "The Haswell check passes, but x86-64-v3 also needs " + names +
                  ", which it does not ask: " + consequence(gap, 3);
      found.next = (vm ? hidden_features_fix(at.answer.where, 3, names)
                       : "Run x86-64-v3 builds on a processor with " + names + ", or use " +
                             highest_build(at) + " here, with AVX2 chosen at run time.");
      break;
    default:
      // BMI1, BMI2, LZCNT or MOVBE, where AVX may be missing too, unasked.
      if (machine_has_avx(at) &&
          (fact_of(at, feature_avx2).claimed || hidden_by_limit(at, feature_avx2))) {
        found.why = (vm ? vm_intro(at) + " has AVX and AVX2, but not "
                        : "The processor has AVX and AVX2, but not ") +
                    names + ", which x86-64-v3 also needs: " + consequence(gap, 3);
      } else {
        found.why = (vm ? vm_intro(at) + " does not have " : "The processor does not have ") +
                    names + ", which x86-64-v3 needs: " + consequence(gap, 3);
      }
      found.next = (vm ? hidden_features_fix(at.answer.where, 3, names)
                       : "Run x86-64-v3 builds on a processor with " + names + ", or use " +
                             highest_build(at) + " here, with AVX2 chosen at run time.");
      break;
  }
  return true;
}

// The features of no level: named only when asked for.
bool find_extension_gap(const context& at, found_cause& found, bool in_vm) {
  if (at.facts.hypervisor != in_vm) {
    return false;
  }
  const lacked gap = lacked_at(at, 0);
  if (gap.features.empty()) {
    return false;
  }
  found.level = 5;
  const std::string names = listed_names(gap.features);
  if (in_vm) {
    const bool one = gap.features.size() == 1;
    found.why = vm_intro(at) + " does not claim " + names + ": " +
                (gap.all_run ? std::string(one ? "its" : "their") +
                                   " instructions run here (the host has them), but programs "
                                   "that ask CPUID do without " +
                                   (one ? "it." : "them.")
                             : std::string("code that uses ") + (one ? "it" : "them") +
                                   " unasked dies here with SIGILL.");
    found.next = hidden_features_fix(at.answer.where, 0, names);
  } else {
    found.why = "The processor lacks " + names + ": code that uses " +
                (gap.features.size() == 1 ? "it" : "them") +
                " unasked dies here with SIGILL, and code that asks CPUID first takes another "
                "path.";
    found.next = "Run code that needs " + names +
                 " on a processor with them, or builds that choose them at run time.";
  }
  return true;
}

// A feature the kernel or microcode withdrew for an erratum: by default
// only where CPUID still claims it, which programs then use; asked for,
// wherever it is withdrawn, in place of the hypervisor's or the
// processor's lack.
bool find_withdrawn(const context& at, found_cause& found) {
  std::vector<const withdrawn_feature*> named;
  std::vector<const erratum*> rows;
  for (const withdrawn_feature& each : at.answer.withdrawn.found) {
    if (at.any_wanted[each.feature] && (at.answer.asked.required || each.still_claimed)) {
      named.push_back(&each);
      if (std::find(rows.begin(), rows.end(), each.why) == rows.end()) {
        rows.push_back(each.why);
      }
    }
  }
  if (rows.empty()) {
    return false;
  }
  found.level = 5;
  const os_facts& os = at.facts.os;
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
      features.push_back(each->feature);
      (each->still_claimed ? claimed : unclaimed).push_back(each->feature);
      if (each->cpuinfo_lacks) {
        lacking_in_cpuinfo.push_back(each->feature);
      }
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
    found.why += (found.why.empty() ? "" : " ") + why;
    found.next += (found.next.empty() ? "" : " ") + std::string(row->instead);
  }
  return true;
}

bool amx_wanted(const context& at) {
  const int amx[] = {feature_amx_tile, feature_amx_int8, feature_amx_bf16};
  return std::any_of(std::begin(amx), std::end(amx), [&](int feature) {
    return at.any_wanted[feature] && fact_of(at, feature).claimed;
  });
}

bool find_amx_state_off(const context& at, found_cause& found) {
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
bool find_amx_permission(const context& at, found_cause& found) {
  const os_facts& os = at.facts.os;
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
  found.next = os.amx_permission_granted
                   ? "Have the program ask for it before its first tile instruction (libraries "
                     "that use AMX do); nothing on the machine needs to change."
                   : "Find what refuses it: a seccomp filter of the container or the service "
                     "(the sandbox must allow arch_prctl), or a kernel older than 5.16.";
  return true;
}

// How --run's program died, where no missing extension explains it.
bool find_run_ending(const context& at, found_cause& found, cause_id which) {
  const run_report* run = at.answer.run;
  if (run == nullptr || !(run->sigill_seen || run->sigill_sent)) {
    return false;
  }
  found.level = 0;
  const faulting_instruction& instruction = run->instruction;
  if (which == cause_sigill_sent && run->sigill_sent) {
    found.why =
        "The program was sent SIGILL by a process (kill, raise), not stopped by the "
        "processor: no instruction of it was refused.";
    found.next =
        "Find what sends it: the program itself (an abort path that raises SIGILL), "
        "its supervisor or a test harness.";
    return true;
  }
  if (which == cause_deliberate_trap && instruction.kind == "deliberate-trap") {
    found.why = "The instruction is " + instruction.mnemonic +
                ", which raises the illegal-instruction fault on purpose: the program stopped "
                "itself (__builtin_trap, an assertion or abort path, code the compiler knows "
                "cannot be reached), not for a missing extension.";
    found.next = "Look at why the program got there: its function" +
                 (instruction.function.empty() ? std::string() : " " + instruction.function) +
                 (instruction.line.empty() ? std::string() : " at " + instruction.line) +
                 ", with a debugger or the program's own log.";
    return true;
  }
  if (which == cause_undefined_opcode && instruction.kind == "undefined") {
    found.why = "The bytes the program stopped at (" + instruction.bytes +
                ") are no instruction of any extension this disassembler knows: the program "
                "ran into data, or memory it had overwritten, or an extension newer than Zydis "
                "4.0's tables.";
    found.next =
        "Look at how it jumped there (a debugger's backtrace), and at whether the file "
        "is whole.";
    return true;
  }
  return false;
}

bool find_refused(const context& at, found_cause& found) {
  const std::vector<int> refused = features_where(at.any_wanted, [&](int feature) {
    return usable(fact_of(at, feature)) && fact_of(at, feature).runs == 0 &&
           !withdrawn(at, feature);
  });
  if (refused.empty()) {
    return false;
  }
  const std::string names = joined_names(refused);
  found.level = lowest_level(refused);
  found.why = "CPUID claims " + names +
              " and the OS enables it, yet the instruction is refused or answers wrongly: an "
              "emulator or hypervisor whose CPU model promises more than it implements, or a "
              "processor's erratum.";
  found.next =
      "Do not trust CPUID on this machine: give it a CPU model its emulator or "
      "hypervisor implements in full, or builds that do not use " +
      names + ".";
  return true;
}

// By default only for the levels' features: many a hypervisor hides an
// extension its host's processor runs anyway (MOVDIRI, MONITORX), which no
// program that asks CPUID is the worse for.
bool find_unclaimed_runs(const context& at, found_cause& found) {
  const std::vector<int> running = features_where(at.any_wanted, [&](int feature) {
    return !fact_of(at, feature).claimed && fact_of(at, feature).runs == 1 &&
           (at.answer.asked.required || feature_level(feature) != 0) && !withdrawn(at, feature);
  });
  if (running.empty()) {
    return false;
  }
  found.level = lowest_level(running);
  const bool one = running.size() == 1;
  found.why = listed_names(running) + (one ? " runs" : " run") +
              " here although CPUID does not claim " + (one ? "it" : "them") +
              ": a program that asks CPUID will not use " + (one ? "it." : "them.");
  found.next =
      "Code built for it runs; programs that choose their code by CPUID take their "
      "slower path until CPUID claims it.";
  return true;
}

bool find_cpuinfo_differs(const context& at, found_cause& found) {
  const cpuinfo_view& view = at.answer.cpuinfo;
  if (at.answer.asked.required || view.seen != cpuinfo_view::state::differs) {
    return false;
  }
  found.level = 5;
  // What a withdrawal explains is feature-withdrawn's, with other advice.
  std::vector<int> hidden;
  for (const int feature : view.hidden) {
    if (!withdrawn(at, feature)) {
      hidden.push_back(feature);
    }
  }
  std::vector<int> unclaimed;
  std::vector<int> state_off;
  for (const int feature : view.shown_unusable) {
    (fact_of(at, feature).claimed ? state_off : unclaimed).push_back(feature);
  }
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
  for (size_t i = 0; i < parts.size(); ++i) {
    seen += (i == 0 ? "" : i + 1 == parts.size() ? ", and " : ", ") + parts[i];
  }
  found.why = "/proc/cpuinfo, the kernel's view, " + seen +
              ": scripts and exporters that read it (grep avx2 /proc/cpuinfo, node_exporter's "
              "node_cpu_flag_info) say otherwise than programs that ask CPUID.";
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

const std::vector<cause_rule>& rules() {
  using namespace std::placeholders;
  static const std::vector<cause_rule> table = {
      {cause_all_good, "all-good",
       "what was asked (x86-64-v3 by default) is claimed, enabled and runs; nothing to change",
       nullptr},
      {cause_override_set, "override-set",
       "a LIBYUV_DISABLE_ variable takes effect in the report's flag set", find_override},
      {cause_glibc_tunables_mask, "glibc-tunables-mask",
       "GLIBC_TUNABLES's glibc.cpu.hwcaps masks features the loader would otherwise use",
       find_tunables},
      {cause_os_disabled_xsave, "os-disabled-xsave",
       "the processor offers XSAVE, the OS has not enabled it (noxsave, clearcpuid=xsave)",
       find_xsave_off},
      {cause_os_disabled_ymm, "os-disabled-ymm",
       "the OS does not save the YMM state the processor offers (clearcpuid=avx, the GDS "
       "mitigation)",
       find_ymm_off},
      {cause_os_disabled_zmm, "os-disabled-zmm",
       "the OS does not save the opmask and ZMM state of the AVX-512 the processor offers",
       find_zmm_off},
      {cause_cpuid_limited, "cpuid-limited",
       "CPUID's highest basic leaf is below 7 while leaf 7's features run (WSL 1, Limit CPUID "
       "Maxval)",
       find_cpuid_limit},
      {cause_vm_model_lacks_v1, "vm-model-lacks-v1", "the VM's CPU model is not a 64-bit one",
       std::bind(find_level_gap, _1, _2, 1, true)},
      {cause_processor_lacks_v1, "processor-lacks-v1", "a 32-bit processor",
       std::bind(find_level_gap, _1, _2, 1, false)},
      {cause_vm_model_lacks_v2, "vm-model-lacks-v2",
       "the VM's CPU model lacks x86-64-v2's features (kvm64, qemu64)",
       std::bind(find_level_gap, _1, _2, 2, true)},
      {cause_processor_lacks_v2, "processor-lacks-v2",
       "the processor lacks x86-64-v2's features (Core 2, Athlon 64, Phenom II)",
       std::bind(find_level_gap, _1, _2, 2, false)},
      {cause_vm_model_lacks_avx, "vm-model-lacks-avx", "the VM's CPU model has no AVX",
       std::bind(find_v3_gap, _1, _2, cause_vm_model_lacks_avx)},
      {cause_processor_lacks_avx, "processor-lacks-avx",
       "the processor has no AVX (before Sandy Bridge and Bulldozer; Atom cores, many Celerons "
       "and Pentiums)",
       std::bind(find_v3_gap, _1, _2, cause_processor_lacks_avx)},
      {cause_vm_model_lacks_avx2, "vm-model-lacks-avx2", "the VM's CPU model has AVX but no AVX2",
       std::bind(find_v3_gap, _1, _2, cause_vm_model_lacks_avx2)},
      {cause_processor_lacks_avx2, "processor-lacks-avx2",
       "the processor has AVX but no AVX2 (Sandy Bridge, Ivy Bridge, Bulldozer to Steamroller)",
       std::bind(find_v3_gap, _1, _2, cause_processor_lacks_avx2)},
      {cause_haswell_but_not_v3, "haswell-but-not-v3",
       "the Haswell check passes, but x86-64-v3 needs more (F16C, POPCNT and the rest)",
       std::bind(find_v3_gap, _1, _2, cause_haswell_but_not_v3)},
      {cause_vm_model_lacks_v3, "vm-model-lacks-v3",
       "the VM's CPU model lacks x86-64-v3 features beside AVX and AVX2",
       std::bind(find_v3_gap, _1, _2, cause_vm_model_lacks_v3)},
      {cause_processor_lacks_v3, "processor-lacks-v3",
       "the processor lacks x86-64-v3 features beside AVX and AVX2",
       std::bind(find_v3_gap, _1, _2, cause_processor_lacks_v3)},
      {cause_vm_model_lacks_v4, "vm-model-lacks-v4",
       "the VM's CPU model lacks AVX-512 (x86-64-v4), whatever the host has",
       std::bind(find_level_gap, _1, _2, 4, true)},
      {cause_processor_lacks_v4, "processor-lacks-v4",
       "the processor has no AVX-512 (Intel's clients, AMD before Zen 4)",
       std::bind(find_level_gap, _1, _2, 4, false)},
      {cause_vm_model_lacks_extension, "vm-model-lacks-extension",
       "the VM's CPU model lacks an extension of no level that was asked for",
       std::bind(find_extension_gap, _1, _2, true)},
      {cause_processor_lacks_extension, "processor-lacks-extension",
       "the processor lacks an extension of no level that was asked for",
       std::bind(find_extension_gap, _1, _2, false)},
      {cause_feature_withdrawn, "feature-withdrawn",
       "the kernel or microcode withdrew a feature for an erratum (RDSEED on Zen 5, Intel's "
       "TSX): do not use it",
       find_withdrawn},
      {cause_os_disabled_amx, "os-disabled-amx",
       "the OS does not enable the tile state of the AMX the processor offers", find_amx_state_off},
      {cause_amx_needs_permission, "amx-needs-permission",
       "Linux gives AMX's tile data to a process only once it asks (and may refuse)",
       find_amx_permission},
      {cause_deliberate_trap, "deliberate-trap",
       "--run's program stopped itself with UD2 and the like, no missing extension",
       std::bind(find_run_ending, _1, _2, cause_deliberate_trap)},
      {cause_undefined_opcode, "undefined-opcode",
       "--run's program stopped at bytes no extension defines",
       std::bind(find_run_ending, _1, _2, cause_undefined_opcode)},
      {cause_sigill_sent, "sigill-sent", "--run's program was sent SIGILL by a process",
       std::bind(find_run_ending, _1, _2, cause_sigill_sent)},
      {cause_claimed_but_refused, "claimed-but-refused",
       "claimed and enabled, yet refused when run: an emulator or hypervisor with an "
       "inconsistent CPU model",
       find_refused},
      {cause_runs_but_not_claimed, "runs-but-not-claimed",
       "runs although CPUID does not claim it: programs that ask CPUID will not use it",
       find_unclaimed_runs},
      {cause_proc_cpuinfo_differs, "proc-cpuinfo-differs",
       "/proc/cpuinfo's flags differ from what CPUID and XCR0 allow (clearcpuid=avx2 and the "
       "like)",
       find_cpuinfo_differs},
  };
  return table;
}

}  // namespace

const std::vector<cause_entry>& cause_table() {
  static const std::vector<cause_entry> entries = [] {
    std::vector<cause_entry> all;
    for (const cause_rule& rule : rules()) {
      all.push_back({rule.which, rule.id, rule.summary});
    }
    return all;
  }();
  return entries;
}

const char* cause_name(cause_id which) {
  for (const cause_rule& rule : rules()) {
    if (rule.which == which) {
      return rule.id;
    }
  }
  return nullptr;
}

std::vector<found_cause> find_causes(const explain_answer& answer) {
  context at{answer, answer.facts, {}, {}};
  for (int feature = 0; feature < feature_count; ++feature) {
    const bool asked = answer.asked.wanted[feature] && !answer.asked.informative[feature];
    at.lack_wanted[feature] = asked;
    at.any_wanted[feature] = !answer.asked.required || asked;
  }
  std::vector<found_cause> causes;
  for (const cause_rule& rule : rules()) {
    found_cause found{rule.which, 5, "", ""};
    if (rule.find && rule.find(at, found)) {
      causes.push_back(found);
    }
  }
  std::stable_sort(causes.begin(), causes.end(),
                   [](const found_cause& a, const found_cause& b) { return a.level < b.level; });
  if (causes.empty()) {
    found_cause good{cause_all_good, 0, "", "Nothing to change."};
    if (answer.asked.required) {
      good.why = "Everything " + quoted_in_part(answer.asked.text) +
                 " names is claimed by CPUID, enabled by the OS and runs here.";
    } else {
      good.why =
          "The processor claims AVX and AVX2, the operating system saves their registers, "
          "and AVX2 code runs: x86-64-v3 builds and the report's kernel run here.";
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
