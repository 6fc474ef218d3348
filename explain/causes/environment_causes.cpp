// What the environment a program inherits changes: the report's override
// variables, and glibc's tunables for the dynamic loader.
#include "cause_rules.h"
#include "cpu/baseline_build.h"
#include "explain/words/feature_names.h"
#include "explain/words/printable.h"

using namespace avx_report;

// Gathers two texts in one pass, the settings to show and the command that undoes them, so both
// name the same variables in the same order. An empty first text means that none takes effect.
bool find_override(const cause_context& at, found_cause& found) {
  if (at.answer.asked.required) {
    return false;  // they change the report's flag set, never a feature or a level
  }
  std::string names;
  std::string unsets = "unset";
  for (const override_fact& entry : at.facts.overrides) {
    // A variable that is set but has no effect, as with the value 0, is neither shown nor listed
    // for unsetting.
    if (!entry.takes_effect) {
      continue;
    }
    names += (names.empty() ? "" : ", ") + std::string(entry.variable) + "=" +
             printable_in_part(entry.value, 40);
    // Two variables A and B give one command, "unset A B".
    unsets += std::string(" ") + entry.variable;
  }
  if (names.empty()) {
    return false;
  }
  // Level 0 puts this cause ahead of those that concern x86-64-v1 and up when find_causes sorts.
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

// Starts from the features the loader passes over, then works back to the items of the tunable
// that did it, so that the advice names what to remove.
bool find_tunables(const cause_context& at, found_cause& found) {
  const loader_masks& loader = at.answer.loader;
  if (!loader.hwcaps_set || (at.answer.asked.required && at.answer.asked.level == 0)) {
    return false;  // a feature asked for alone is the program's to use, whatever the loader says
  }
  // A masked feature counts where it would otherwise be usable; masking one that the machine lacks
  // takes nothing away.
  const std::vector<int> masked = features_where(at.any_wanted, [&](int feature) {
    return loader.masked[feature] && usable(fact_of(at, feature));
  });
  if (masked.empty()) {
    return false;
  }
  // The lowest masked level is the first the loader gives up, and it serves twice: for the sort
  // and in the words "and up" below.
  found.level = lowest_level(masked);
  std::string items;
  for (const int feature : masked) {
    const char* name = feature_glibc_name(feature);
    // Commas are put around both the value and the name so that whole items match. In
    // "-AVX2,-BMI2" a search for AVX looks for ",-AVX," and finds nothing, where a bare "-AVX"
    // would match the start of -AVX2.
    if (name != nullptr &&
        ("," + loader.value + ",").find(std::string(",-") + name + ",") != std::string::npos) {
      items += (items.empty() ? "-" : ", -") + std::string(name);
    }
  }
  // A feature can be masked without being named in the value, when the loader has no way left to
  // save the vector registers. The item to remove is then -XSAVE, which the loop above does not
  // find under that feature's name.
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
