// What the VM's CPU model or the processor lacks, level by level: a cause
// for a virtual machine and one for a processor at x86-64-v1, v2 and v4 and
// for the extensions of no level; and, at x86-64-v3, a group named by what
// is missing first (AVX, then AVX2, then the rest; where the Haswell check
// passes, the rest is what it does not ask).
#include <algorithm>
#include <cstring>

#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/views/processor_lines.h"
#include "explain/words/feature_names.h"
#include "hypervisor_remedies.h"

using namespace avx_report;

namespace {

// The features of one level that the machine lacks, and those its missing
// AVX or AVX-512 leaves without their registers.
struct lacked {
  // Kept apart from stranded because the finders act on features alone: a level whose only trouble
  // is a stranded claim yields no cause here.
  std::vector<int> features;  // not claimed
  std::vector<int> stranded;  // claimed, their state off with no OS cause for it
  bool all_run = false;       // every one of them runs all the same (a hypervisor's host)
  bool any_refused = false;
};

// Sorts the wanted features of exactly this level into the two lists; level 0 gathers the
// extensions of no level. Features that are withdrawn, hidden by a CPUID limit, or switched off
// for a reason state_off_explained knows go into neither list, so that no finder here blames the
// CPU model or the processor for them.
lacked lacked_at(const cause_context& at, int level) {
  lacked found;
  for (int feature = 0; feature < feature_count; ++feature) {
    if (!at.lack_wanted[feature] || feature_level(feature) != level) {
      continue;
    }
    const feature_fact& fact = fact_of(at, feature);
    if (withdrawn(at, feature)) {
      continue;
    }
    // A feature hidden by the limit is unclaimed too, but find_cpuid_limit in platform_causes.cpp
    // speaks for it.
    if (!fact.claimed && !hidden_by_limit(at, feature)) {
      found.features.push_back(feature);
    } else if (fact.claimed && fact.enabled == 0 && !state_off_explained(at, feature)) {
      found.stranded.push_back(feature);
    }
  }
  // Starts false on an empty list, so that "all of them run" is not said of nothing. In the loop,
  // runs is held against 1 and 0 separately: with one feature at 1 and another at 0, all_run ends
  // false and any_refused true, while any other value clears all_run and sets nothing.
  found.all_run = !found.features.empty();
  for (const int feature : found.features) {
    found.all_run = found.all_run && fact_of(at, feature).runs == 1;
    found.any_refused = found.any_refused || fact_of(at, feature).runs == 0;
  }
  return found;
}

// The half sentence that follows the colon in a cause's why, hence its lower-case start. It is
// asked for levels 1 to 4 only; find_extension_gap words its own.
std::string consequence(const lacked& gap, int level) {
  // Comes before the levels' own texts, because those say that code does not run, which is untrue
  // where the host runs every missing instruction and only the claim is absent.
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
    // Level 3. SIGILL is mentioned only where at least one missing feature was refused; otherwise
    // the loader's refusal is all that is known.
    default:
      return std::string(gap.any_refused ? "code built for x86-64-v3 or -march=haswell dies here "
                                           "with SIGILL, and "
                                         : "") +
             "the dynamic loader refuses programs and libraries marked x86-64-v3.";
  }
}

// Returns an unfinished sentence whose subject is the CPU model, so each caller must go on with a
// verb, such as " does not claim " or " has no AVX".
std::string vm_intro(const cause_context& at) {
  const platform_kind kind = at.answer.where.kind;
  const bool emulator = kind == platform_kind::qemu_user || kind == platform_kind::qemu_tcg ||
                        kind == platform_kind::qemu_system;
  return "This runs under " + at.answer.where.name + ", and the CPU model it " +
         (emulator ? "emulates" : "gives the machine");
}

// QEMU's generic models name themselves in their brand.
bool generic_model(const cause_context& at) {
  // Matched anywhere in the brand, so whatever a model writes before or after its name, such as a
  // version, does no harm.
  return strstr(at.facts.brand, "QEMU Virtual CPU") != nullptr ||
         strstr(at.facts.brand, "Common KVM processor") != nullptr ||
         strstr(at.facts.brand, "Common 32-bit KVM processor") != nullptr;
}

// What the remedies offer instead. A highest_allowed of 2 gives "builds for" and the name of level
// 2; 0 or less means that not even x86-64-v1 is allowed, which leaves 32-bit builds.
std::string highest_build(const cause_context& at) {
  const int highest = at.answer.highest_allowed;
  return highest >= 1 ? std::string("builds for ") + level_name(highest) : "32-bit (i686) builds";
}

// Takes the specific reason where there is one and the general sentence where it is empty, so that
// a why never starts blank.
std::string with_reason(const std::string& reason, const std::string& otherwise) {
  return reason.empty() ? otherwise : reason;
}

// x86-64-v1, v2 and v4: one cause each for a virtual machine and for a
// processor.
bool find_level_gap(const cause_context& at, found_cause& found, int level, bool in_vm) {
  // The two finders of a level differ only in in_vm, so at most one of them can hold on a machine.
  // Nothing is written to found until both this check and the one for an empty gap have passed.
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
  // Only levels 1, 2 and 4 come here, so whatever is neither 1 nor 2 is AVX-512. Level 3 has its
  // own finders and must not be sent through this function.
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
    // Level 4. The machine may stop at any lower level, so the build to use instead is worked out
    // by highest_build and not written into the text.
    default:
      found.next = "Use " + highest_build(at) +
                   " here; builds for x86-64-v4 need a processor with AVX-512 (Intel Xeons from "
                   "Skylake-SP on, AMD from Zen 4 on).";
      break;
  }
  return true;
}

// Whether the machine has AVX (or has it hidden by a limit on CPUID), asked
// or not: without it no feature of AVX's registers is there either.
bool machine_has_avx(const cause_context& at) {
  // A hidden AVX counts as present, because a limit on CPUID takes away the claim and not the
  // registers.
  return fact_of(at, feature_avx).claimed || hidden_by_limit(at, feature_avx);
}

// What x86-64-v3's group judges by.
struct v3_gap {
  // The strings are finished pieces of text: also and stranded begin with a space and are empty
  // where there is nothing to say, so the finders append them without a test.
  lacked gap;
  bool vm = false;
  bool lacks_avx = false;  // or a feature of AVX's registers, on a machine without AVX
  bool lacks_avx2 = false;
  std::string names;  // of what is missing
  std::string also;   // " x86-64-v3 also needs ...", for what is missing beside AVX and AVX2
  std::string stranded;
};

// False where nothing of x86-64-v3 is missing.
bool v3_gap_of(const cause_context& at, v3_gap& found) {
  // Filled before the test below, so on a false return only gap is set and the other members must
  // not be read.
  found.gap = lacked_at(at, 3);
  const std::vector<int>& missing = found.gap.features;
  if (missing.empty()) {
    return false;
  }
  found.vm = at.facts.hypervisor;
  found.lacks_avx = std::count(missing.begin(), missing.end(), feature_avx) > 0;
  found.lacks_avx2 = std::count(missing.begin(), missing.end(), feature_avx2) > 0;
  // AVX2, FMA or F16C asked on a machine without AVX: AVX is what it lacks.
  for (const int feature : missing) {
    // With FMA alone asked on a machine without AVX, missing holds only FMA and the count above
    // finds no AVX; FMA's need of the YMM registers sets the flag here. A missing feature that
    // needs no such registers leaves it as it was.
    found.lacks_avx =
        found.lacks_avx || (feature_state(feature) == state_ymm && !machine_has_avx(at));
  }
  // Without AVX and AVX2, which the causes that append also have named already. If AVX2 and BMI2
  // are missing, only BMI2 is left for this sentence.
  std::vector<int> others;
  for (const int feature : missing) {
    if (feature != feature_avx && feature != feature_avx2) {
      others.push_back(feature);
    }
  }
  found.also =
      others.empty() ? "" : " x86-64-v3 also needs " + listed_names(others) + ", which it lacks.";
  // Features that CPUID claims although their registers are off. Only the causes for missing AVX
  // append this, since its reasoning rests on AVX not being there.
  found.stranded =
      found.gap.stranded.empty()
          ? ""
          : " Its claim of " + listed_names(found.gap.stranded) +
                " comes to nothing: their instructions need AVX's registers, which an OS saves "
                "only where AVX is there.";
  found.names = listed_names(missing);
  return true;
}

// What the processor needs beside AVX and AVX2 (BMI1, BMI2, LZCNT, MOVBE),
// where AVX may be missing too, unasked.
bool find_v3_rest(const cause_context& at, found_cause& found, bool in_vm) {
  // Tests neither lacks_avx nor lacks_avx2, so it also returns true where those are set. A caller
  // that wants the narrower cause has to try the finders for AVX and AVX2 first.
  v3_gap v3;
  if (!v3_gap_of(at, v3) || v3.vm != in_vm) {
    return false;
  }
  found.level = 3;
  // AVX and AVX2 are credited to the machine only when both are claimed or hidden. If BMI2 alone
  // was asked on a machine without AVX, AVX is not among the missing names, and the other wording
  // avoids promising it.
  if (machine_has_avx(at) &&
      (fact_of(at, feature_avx2).claimed || hidden_by_limit(at, feature_avx2))) {
    found.why = (in_vm ? vm_intro(at) + " has AVX and AVX2, but not "
                       : "The processor has AVX and AVX2, but not ") +
                v3.names + ", which x86-64-v3 also needs: " + consequence(v3.gap, 3);
  } else {
    found.why = (in_vm ? vm_intro(at) + " does not have " : "The processor does not have ") +
                v3.names + ", which x86-64-v3 needs: " + consequence(v3.gap, 3);
  }
  found.next = in_vm ? hidden_features_fix(at.answer.where, 3, v3.names)
                     : "Run x86-64-v3 builds on a processor with " + v3.names + ", or use " +
                           highest_build(at) + " here, with AVX2 chosen at run time.";
  return true;
}

// The features of no level: named only when asked for.
bool find_extension_gap(const cause_context& at, found_cause& found, bool in_vm) {
  if (at.facts.hypervisor != in_vm) {
    return false;
  }
  const lacked gap = lacked_at(at, 0);
  if (gap.features.empty()) {
    return false;
  }
  // One past x86-64-v4, as for the AMX causes. It is not the 0 that lacked_at takes for these
  // features, since a found level of 0 is what the causes of a --run program's death use.
  found.level = 5;
  const std::string names = listed_names(gap.features);
  if (in_vm) {
    // Only for the grammar: "its" and "it" for one feature, "their" and "them" for several.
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

}  // namespace

// This and the other finders that only forward fix the level and the side, virtual machine or
// processor, and give every cause the same signature. True means that found holds level, why and
// next; false means that it was left alone.
bool find_vm_model_lacks_v1(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 1, true);
}
bool find_processor_lacks_v1(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 1, false);
}
bool find_vm_model_lacks_v2(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 2, true);
}
bool find_processor_lacks_v2(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 2, false);
}

bool find_vm_model_lacks_avx(const cause_context& at, found_cause& found) {
  v3_gap v3;
  // lacks_avx is also set when AVX itself was not asked but a missing feature needs its registers,
  // so this cause can answer a question about FMA alone.
  if (!v3_gap_of(at, v3) || !v3.vm || !v3.lacks_avx) {
    return false;
  }
  found.level = 3;
  found.why = vm_intro(at) + " has no AVX" +
              (generic_model(at) ? " (QEMU's generic models, kvm64 and qemu64, have none)" : "") +
              ", whatever the host has: neither AVX nor AVX2 code runs." + v3.stranded + v3.also;
  // Names AVX and AVX2 outright instead of v3.names, which might hold only the feature that was
  // asked for and not the AVX it depends on.
  found.next = hidden_features_fix(at.answer.where, 3, "AVX and AVX2");
  return true;
}

bool find_processor_lacks_avx(const cause_context& at, found_cause& found) {
  v3_gap v3;
  if (!v3_gap_of(at, v3) || v3.vm || !v3.lacks_avx) {
    return false;
  }
  found.level = 3;
  // A reason drawn from the processor's line is preferred to the plain sentence. The stranded
  // claims come before the further needs, as in the virtual machine's cause.
  found.why =
      with_reason(processor_line_reason(at.facts, lacking::avx), "The processor has no AVX.") +
      " Neither AVX nor AVX2 code runs here." + v3.stranded + v3.also;
  found.next = "Run AVX builds on a processor that has AVX, or use " + highest_build(at) + " here.";
  return true;
}

bool find_vm_model_lacks_avx2(const cause_context& at, found_cause& found) {
  v3_gap v3;
  // Does not look at lacks_avx, although the text says that AVX is there: where both are missing
  // this holds as well, so find_vm_model_lacks_avx has to be asked before it.
  if (!v3_gap_of(at, v3) || !v3.vm || !v3.lacks_avx2) {
    return false;
  }
  found.level = 3;
  found.why = vm_intro(at) + " has AVX but no AVX2." + v3.also;
  found.next = hidden_features_fix(at.answer.where, 3, v3.names);
  return true;
}

bool find_processor_lacks_avx2(const cause_context& at, found_cause& found) {
  v3_gap v3;
  // As for the virtual machine, the fallback text takes AVX for granted, so
  // find_processor_lacks_avx has to be asked first.
  if (!v3_gap_of(at, v3) || v3.vm || !v3.lacks_avx2) {
    return false;
  }
  found.level = 3;
  found.why = with_reason(processor_line_reason(at.facts, lacking::avx2),
                          "The processor has AVX but no AVX2.") +
              v3.also;
  found.next =
      "Run AVX2 builds on a processor that has AVX2, or use " + highest_build(at) + " here.";
  return true;
}

bool find_haswell_but_not_v3(const cause_context& at, found_cause& found) {
  v3_gap v3;
  // One finder serves both virtual machines and processors, so v3.vm is not tested here and only
  // chooses the remedy below. Any haswell value but 1 counts as not passed.
  if (!v3_gap_of(at, v3) || at.facts.report.haswell != 1) {
    return false;
  }
  found.level = 3;
  found.why = "The Haswell check passes, but x86-64-v3 also needs " + v3.names +
              ", which it does not ask: " + consequence(v3.gap, 3);
  found.next = v3.vm ? hidden_features_fix(at.answer.where, 3, v3.names)
                     : "Run x86-64-v3 builds on a processor with " + v3.names + ", or use " +
                           highest_build(at) + " here, with AVX2 chosen at run time.";
  return true;
}

bool find_vm_model_lacks_v3(const cause_context& at, found_cause& found) {
  return find_v3_rest(at, found, true);
}
bool find_processor_lacks_v3(const cause_context& at, found_cause& found) {
  return find_v3_rest(at, found, false);
}

bool find_vm_model_lacks_v4(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 4, true);
}
bool find_processor_lacks_v4(const cause_context& at, found_cause& found) {
  return find_level_gap(at, found, 4, false);
}

bool find_vm_model_lacks_extension(const cause_context& at, found_cause& found) {
  return find_extension_gap(at, found, true);
}
bool find_processor_lacks_extension(const cause_context& at, found_cause& found) {
  return find_extension_gap(at, found, false);
}
