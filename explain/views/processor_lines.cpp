// Intel's family 6 models and AMD's families, grouped by the features their
// lines lack, and the brands Intel sold without AVX.
#include "processor_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cpu/baseline_build.h"

namespace {

enum class line {
  unknown,
  intel_p6,          // Pentium Pro to Pentium M and Core Duo
  intel_netburst,    // Pentium 4, Pentium D and their Xeons
  intel_core2,       // Merom, Conroe, Penryn
  intel_nehalem,     // Nehalem, Westmere
  intel_early_atom,  // Bonnell, Saltwell
  intel_atom,        // Silvermont to Tremont
  intel_sandy_ivy,   // Sandy Bridge, Ivy Bridge
  intel_no_avx512,   // Haswell to Comet Lake, their Xeons
  intel_hybrid,      // Alder Lake on, and Alder Lake-N
  amd_k7_k8,         // Athlon, Athlon 64, Opteron, Turion 64, Sempron
  amd_k10,           // Phenom, Phenom II, Athlon II, Llano
  amd_bobcat,
  amd_bulldozer,    // Bulldozer, Piledriver, Steamroller
  amd_small_avx,    // Jaguar, Puma
  amd_before_zen4,  // Excavator, Zen to Zen 3
};

template <size_t count>
bool among(uint32_t model, const uint32_t (&models)[count]) {
  return std::find(std::begin(models), std::end(models), model) != std::end(models);
}

line intel_line(uint32_t family, uint32_t model) {
  if (family == 0xf) {
    return line::intel_netburst;
  }
  if (family != 6) {
    return line::unknown;
  }
  const uint32_t p6[] = {0x01, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0d, 0x0e};
  const uint32_t core2[] = {0x0f, 0x16, 0x17, 0x1d};
  const uint32_t nehalem[] = {0x1a, 0x1e, 0x1f, 0x2e, 0x25, 0x2c, 0x2f};
  const uint32_t early_atom[] = {0x1c, 0x26, 0x27, 0x35, 0x36};
  const uint32_t atom[] = {0x37, 0x4a, 0x4c, 0x4d, 0x5a, 0x5d, 0x5c,
                           0x5f, 0x7a, 0x86, 0x8a, 0x96, 0x9c};
  const uint32_t sandy_ivy[] = {0x2a, 0x2d, 0x3a, 0x3e};
  const uint32_t no_avx512[] = {0x3c, 0x3f, 0x45, 0x46, 0x3d, 0x47, 0x4f,
                                0x56, 0x4e, 0x5e, 0x8e, 0x9e, 0xa5, 0xa6};
  const uint32_t hybrid[] = {0x97, 0x9a, 0xb7, 0xba, 0xbf, 0xaa, 0xac, 0xc5, 0xc6, 0xbd, 0xbe};
  if (among(model, p6)) {
    return line::intel_p6;
  }
  if (among(model, core2)) {
    return line::intel_core2;
  }
  if (among(model, nehalem)) {
    return line::intel_nehalem;
  }
  if (among(model, early_atom)) {
    return line::intel_early_atom;
  }
  if (among(model, atom)) {
    return line::intel_atom;
  }
  if (among(model, sandy_ivy)) {
    return line::intel_sandy_ivy;
  }
  if (among(model, no_avx512)) {
    return line::intel_no_avx512;
  }
  if (among(model, hybrid)) {
    return line::intel_hybrid;
  }
  return line::unknown;
}

line amd_line(uint32_t family, uint32_t model) {
  switch (family) {
    case 0x6:
    case 0xf:
    case 0x11:
      return line::amd_k7_k8;
    case 0x10:
    case 0x12:
      return line::amd_k10;
    case 0x14:
      return line::amd_bobcat;
    case 0x15:
      return model < 0x60 ? line::amd_bulldozer : line::amd_before_zen4;
    case 0x16:
      return line::amd_small_avx;
    case 0x17:
      return line::amd_before_zen4;
    case 0x19: {
      // Zen 4: models 0x10-0x1f, 0x60-0x7f, 0xa0-0xaf; the rest Zen 3.
      const bool zen4 = (model >= 0x10 && model <= 0x1f) || (model >= 0x60 && model <= 0x7f) ||
                        (model >= 0xa0 && model <= 0xaf);
      return zen4 ? line::unknown : line::amd_before_zen4;
    }
    default:
      return line::unknown;
  }
}

line line_of(const explain_facts& facts) {
  if (strcmp(facts.vendor, "GenuineIntel") == 0) {
    return intel_line(facts.family, facts.model);
  }
  if (strcmp(facts.vendor, "AuthenticAMD") == 0) {
    return amd_line(facts.family, facts.model);
  }
  return line::unknown;
}

bool intel_budget_brand(const explain_facts& facts) {
  return strcmp(facts.vendor, "GenuineIntel") == 0 &&
         (strstr(facts.brand, "Celeron") != nullptr || strstr(facts.brand, "Pentium") != nullptr);
}

std::string v2_reason(line which) {
  switch (which) {
    case line::intel_p6:
    case line::intel_netburst:
      return "The processor predates x86-64-v2, which Intel's processors first have from "
             "Nehalem (2008) on.";
    case line::intel_core2:
      return "Intel's Core 2 processors have no SSE4.2 and no POPCNT (Penryn added only "
             "SSE4.1): x86-64-v2 begins with Nehalem (2008).";
    case line::intel_early_atom:
      return "Intel's first Atom cores (Bonnell, Saltwell) have no SSE4.1, SSE4.2 or POPCNT.";
    case line::amd_k7_k8:
      return "AMD's K8 processors (Athlon 64, Opteron, Turion 64, Sempron) have neither SSSE3 "
             "nor SSE4: AMD's processors have x86-64-v2 from Bulldozer (2011) on.";
    case line::amd_k10:
      return "AMD's K10 processors (Phenom, Phenom II, Athlon II and their Opterons) have "
             "neither SSSE3 nor SSE4.1 and SSE4.2: AMD's processors have x86-64-v2 from "
             "Bulldozer (2011) on.";
    case line::amd_bobcat:
      return "AMD's Bobcat cores have no SSE4.1 or SSE4.2.";
    default:
      return "";
  }
}

std::string avx_reason(const explain_facts& facts, line which) {
  switch (which) {
    case line::intel_p6:
    case line::intel_netburst:
    case line::intel_core2:
    case line::intel_nehalem:
      return "The processor predates AVX, which Intel introduced with Sandy Bridge (2011).";
    case line::intel_early_atom:
    case line::intel_atom:
      return "The processor is built on one of Intel's Atom cores, which have no AVX until "
             "Gracemont (2021); so are many of its Celerons and Pentiums.";
    case line::amd_k7_k8:
    case line::amd_k10:
    case line::amd_bobcat:
      return "The processor predates AVX, which AMD introduced with Bulldozer (2011) and, in "
             "its small cores, Jaguar (2013).";
    default:
      if (intel_budget_brand(facts)) {
        return "Intel left AVX out of the Celeron and Pentium processors of this generation, "
               "although its Core processors of the same design have it.";
      }
      return "";
  }
}

std::string avx2_reason(const explain_facts& facts, line which) {
  switch (which) {
    case line::intel_sandy_ivy:
      return "The processor has AVX but predates AVX2, which Intel introduced with Haswell "
             "(2013).";
    case line::amd_bulldozer:
      return "AMD's Bulldozer, Piledriver and Steamroller cores have AVX but no AVX2, which AMD "
             "introduced with Excavator (2015).";
    case line::amd_small_avx:
      return "AMD's Jaguar and Puma cores have AVX but no AVX2.";
    default:
      if (intel_budget_brand(facts)) {
        return "Intel left AVX2 out of the Celeron and Pentium processors of this generation, "
               "although its Core processors of the same design have it.";
      }
      return "";
  }
}

std::string avx512_reason(line which) {
  switch (which) {
    case line::intel_p6:
    case line::intel_netburst:
    case line::intel_core2:
    case line::intel_nehalem:
    case line::intel_sandy_ivy:
    case line::intel_no_avx512:
      return "The processor has no AVX-512: Intel put x86-64-v4 in its Xeons from Skylake-SP "
             "(2017) on, and in its client processors only from Cannon Lake (2018) to Rocket "
             "Lake (2021).";
    case line::intel_hybrid:
      return "Intel ships its client processors from Alder Lake (2021) on without AVX-512.";
    case line::intel_early_atom:
    case line::intel_atom:
      return "Intel's Atom cores have no AVX-512.";
    case line::amd_k7_k8:
    case line::amd_k10:
    case line::amd_bobcat:
    case line::amd_bulldozer:
    case line::amd_small_avx:
    case line::amd_before_zen4:
      return "AMD's processors have AVX-512 only from Zen 4 (2022) on.";
    default:
      return "";
  }
}

}  // namespace

std::string processor_line_reason(const explain_facts& facts, lacking what) {
  const line which = line_of(facts);
  switch (what) {
    case lacking::long_mode:
      return "It is a 32-bit processor: without long mode no 64-bit x86 program runs on it.";
    case lacking::v2:
      return v2_reason(which);
    case lacking::avx:
      return avx_reason(facts, which);
    case lacking::avx2:
      return avx2_reason(facts, which);
    case lacking::avx512:
      return avx512_reason(which);
    default:
      return "";
  }
}
