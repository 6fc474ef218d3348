// Intel's family 6 models and AMD's families, a row for each line, and the
// brands Intel sold without AVX.
#include "processor_lines.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cpu/baseline_build.h"

namespace {

// The words more than one line says.
const char intel_predates_v2[] =
    "The processor predates x86-64-v2, which Intel's processors first have from Nehalem (2008) "
    "on.";
// Shared by the Intel rows from the Pentium Pro to Westmere, NetBurst included. The Atom rows have
// their own sentence, since many Atom cores are newer than Sandy Bridge and still lack AVX.
const char intel_predates_avx[] =
    "The processor predates AVX, which Intel introduced with Sandy Bridge (2011).";
const char intel_atom_no_avx[] =
    "The processor is built on one of Intel's Atom cores, which have no AVX until Gracemont "
    "(2021); so are many of its Celerons and Pentiums.";
// Fits only rows whose models all lack AVX-512, which is why Skylake-SP (model 0x55) is in none of
// the ranges below.
const char intel_no_avx512[] =
    "The processor has no AVX-512: Intel put x86-64-v4 in its Xeons from Skylake-SP (2017) on, "
    "and in its client processors only from Cannon Lake (2018) to Rocket Lake (2021).";
const char intel_atom_no_avx512[] = "Intel's Atom cores have no AVX-512.";
const char amd_k8_no_v2[] =
    "AMD's K8 processors (Athlon 64, Opteron, Turion 64, Sempron) have neither SSSE3 nor SSE4: "
    "AMD's processors have x86-64-v2 from Bulldozer (2011) on.";
// Said for families 0x10 and 0x12.
const char amd_k10_no_v2[] =
    "AMD's K10 processors (Phenom, Phenom II, Athlon II and their Opterons) have neither SSSE3 "
    "nor SSE4.1 and SSE4.2: AMD's processors have x86-64-v2 from Bulldozer (2011) on.";
const char amd_predates_avx[] =
    "The processor predates AVX, which AMD introduced with Bulldozer (2011) and, in its small "
    "cores, Jaguar (2013).";
// True only while no Zen 4 model falls in a row that uses it; the gaps in amd_zen3 see to that.
const char amd_no_avx512[] = "AMD's processors have AVX-512 only from Zen 4 (2022) on.";

// Intel's family 6 models by line (the others, family 15, are NetBurst's).
constexpr model_range intel_p6[] = {{0x01, 0x01}, {0x03, 0x03}, {0x05, 0x0b}, {0x0d, 0x0e}};
// No model stands in two of the Intel tables, so the order of the rows for family 6 does not
// matter. A model added to one table must not be in another, or the earlier row would hide the
// later.
constexpr model_range intel_core2[] = {{0x0f, 0x0f}, {0x16, 0x17}, {0x1d, 0x1d}};
constexpr model_range intel_nehalem[] = {
    {0x1a, 0x1a}, {0x1e, 0x1f}, {0x25, 0x25}, {0x2c, 0x2c}, {0x2e, 0x2f}};
constexpr model_range intel_early_atom[] = {{0x1c, 0x1c}, {0x26, 0x27}, {0x35, 0x36}};
constexpr model_range intel_atom[] = {{0x37, 0x37}, {0x4a, 0x4a}, {0x4c, 0x4d}, {0x5a, 0x5a},
                                      {0x5c, 0x5d}, {0x5f, 0x5f}, {0x7a, 0x7a}, {0x86, 0x86},
                                      {0x8a, 0x8a}, {0x96, 0x96}, {0x9c, 0x9c}};
constexpr model_range intel_sandy_ivy[] = {{0x2a, 0x2a}, {0x2d, 0x2d}, {0x3a, 0x3a}, {0x3e, 0x3e}};
// These models have AVX2 and no AVX-512. Celerons and Pentiums share the model numbers but may
// lack AVX, which the table cannot tell; processor_line_reason() looks at the brand for that.
constexpr model_range intel_haswell_to_comet[] = {{0x3c, 0x3d}, {0x3f, 0x3f}, {0x45, 0x47},
                                                  {0x4e, 0x4f}, {0x56, 0x56}, {0x5e, 0x5e},
                                                  {0x8e, 0x8e}, {0x9e, 0x9e}, {0xa5, 0xa6}};
constexpr model_range intel_hybrid[] = {{0x97, 0x97}, {0x9a, 0x9a}, {0xaa, 0xaa}, {0xac, 0xac},
                                        {0xb7, 0xb7}, {0xba, 0xba}, {0xbd, 0xbf}, {0xc5, 0xc6}};
// AMD's family 25: Zen 4 at 0x10-0x1f, 0x60-0x7f and 0xa0-0xaf, Zen 3 the rest.
constexpr model_range amd_zen3[] = {{0x00, 0x0f}, {0x20, 0x5f}, {0x80, 0x9f}, {0xb0, 0xff}};

// A table's models as a row holds them (made on first use, as every
// allocation is, once main has said what running out of memory does).
template <size_t count>
std::vector<model_range> models(const model_range (&ranges)[count]) {
  // The array's length is deduced from the argument, so a range added to a table is copied without
  // a count to update.
  return std::vector<model_range>(std::begin(ranges), std::end(ranges));
}

// An empty list accepts every model, which is how the rows written with {} cover a whole family.
// With {0x3c, 0x3d} and {0x3f, 0x3f}, model 0x3d is in and 0x3e is not.
bool in(uint32_t model, const std::vector<model_range>& models) {
  return models.empty() || std::any_of(models.begin(), models.end(), [&](const model_range& range) {
           return model >= range.first && model <= range.last;
         });
}

// The words may stand anywhere in the brand string, and their case must match. The vendor is
// tested as well, because the sentences this chooses speak of Intel.
bool intel_budget_brand(const explain_facts& facts) {
  return strcmp(facts.vendor, "GenuineIntel") == 0 &&
         (strstr(facts.brand, "Celeron") != nullptr || strstr(facts.brand, "Pentium") != nullptr);
}

}  // namespace

// Built on the first call and never changed afterwards, so the pointers line_of() returns into it
// stay valid as long as the program runs its normal course.
const std::vector<processor_line>& processor_lines() {
  // The fields go by position: vendor, family, models, name, then four flags and four sentences,
  // both in the order v2, AVX, AVX2, AVX-512. Two flags swapped would still compile. Where a flag
  // is true its sentence is nullptr. A false flag may have nullptr too, as AVX2 has for Nehalem: a
  // processor without AVX is asked about AVX first, that being the first kind it lacks.
  static const std::vector<processor_line> lines = {
      {"GenuineIntel", 6, models(intel_p6), "Pentium Pro to Pentium M and Core Duo", false, false,
       false, false, intel_predates_v2, intel_predates_avx, nullptr, intel_no_avx512},
      {"GenuineIntel",
       0xf,
       {},
       "Pentium 4, Pentium D and their Xeons",
       false,
       false,
       false,
       false,
       intel_predates_v2,
       intel_predates_avx,
       nullptr,
       intel_no_avx512},
      {"GenuineIntel", 6, models(intel_core2), "Merom, Conroe, Penryn", false, false, false, false,
       "Intel's Core 2 processors have no SSE4.2 and no POPCNT (Penryn added only SSE4.1): "
       "x86-64-v2 begins with Nehalem (2008).",
       intel_predates_avx, nullptr, intel_no_avx512},
      {"GenuineIntel", 6, models(intel_nehalem), "Nehalem, Westmere", true, false, false, false,
       nullptr, intel_predates_avx, nullptr, intel_no_avx512},
      {"GenuineIntel", 6, models(intel_early_atom), "Bonnell, Saltwell", false, false, false, false,
       "Intel's first Atom cores (Bonnell, Saltwell) have no SSE4.1, SSE4.2 or POPCNT.",
       intel_atom_no_avx, nullptr, intel_atom_no_avx512},
      {"GenuineIntel", 6, models(intel_atom), "Silvermont to Tremont", true, false, false, false,
       nullptr, intel_atom_no_avx, nullptr, intel_atom_no_avx512},
      {"GenuineIntel", 6, models(intel_sandy_ivy), "Sandy Bridge, Ivy Bridge", true, true, false,
       false, nullptr, nullptr,
       "The processor has AVX but predates AVX2, which Intel introduced with Haswell (2013).",
       intel_no_avx512},
      {"GenuineIntel", 6, models(intel_haswell_to_comet), "Haswell to Comet Lake, their Xeons",
       true, true, true, false, nullptr, nullptr, nullptr, intel_no_avx512},
      {"GenuineIntel", 6, models(intel_hybrid), "Alder Lake on, and Alder Lake-N", true, true, true,
       false, nullptr, nullptr, nullptr,
       "Intel ships its client processors from Alder Lake (2021) on without AVX-512."},
      {"AuthenticAMD",
       0x6,
       {},
       "Athlon",
       false,
       false,
       false,
       false,
       amd_k8_no_v2,
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0xf,
       {},
       "Athlon 64, Opteron, Turion 64, Sempron",
       false,
       false,
       false,
       false,
       amd_k8_no_v2,
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x11,
       {},
       "Turion X2 Ultra",
       false,
       false,
       false,
       false,
       amd_k8_no_v2,
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x10,
       {},
       "Phenom, Phenom II, Athlon II",
       false,
       false,
       false,
       false,
       amd_k10_no_v2,
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x12,
       {},
       "Llano",
       false,
       false,
       false,
       false,
       amd_k10_no_v2,
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x14,
       {},
       "Bobcat",
       false,
       false,
       false,
       false,
       "AMD's Bobcat cores have no SSE4.1 or SSE4.2.",
       amd_predates_avx,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x15,
       {{0x00, 0x5f}},
       "Bulldozer, Piledriver, Steamroller",
       true,
       true,
       false,
       false,
       nullptr,
       nullptr,
       "AMD's Bulldozer, Piledriver and Steamroller cores have AVX but no AVX2, which AMD "
       "introduced with Excavator (2015).",
       amd_no_avx512},
      {"AuthenticAMD",
       0x15,
       {{0x60, 0xff}},
       "Excavator",
       true,
       true,
       true,
       false,
       nullptr,
       nullptr,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD",
       0x16,
       {},
       "Jaguar, Puma",
       true,
       true,
       false,
       false,
       nullptr,
       nullptr,
       "AMD's Jaguar and Puma cores have AVX but no AVX2.",
       amd_no_avx512},
      {"AuthenticAMD",
       0x17,
       {},
       "Zen to Zen 2",
       true,
       true,
       true,
       false,
       nullptr,
       nullptr,
       nullptr,
       amd_no_avx512},
      {"AuthenticAMD", 0x19, models(amd_zen3), "Zen 3", true, true, true, false, nullptr, nullptr,
       nullptr, amd_no_avx512},
  };
  return lines;
}

const processor_line* line_of(const explain_facts& facts) {
  // Vendor, family and model must all agree. GenuineIntel, family 6, model 0x3a passes over the
  // rows for older lines and stops at "Sandy Bridge, Ivy Bridge".
  for (const processor_line& line : processor_lines()) {
    if (strcmp(facts.vendor, line.vendor) == 0 && facts.family == line.family &&
        in(facts.model, line.models)) {
      return &line;
    }
  }
  return nullptr;
}

std::string processor_line_reason(const explain_facts& facts, lacking what) {
  // Answered before the table is searched, since no row has words for long mode and the answer
  // holds for any vendor.
  if (what == lacking::long_mode) {
    return "It is a 32-bit processor: without long mode no 64-bit x86 program runs on it.";
  }
  const processor_line* line = line_of(facts);
  const char* words = nullptr;
  if (line != nullptr) {
    // The flag is looked at before the sentence: a line that has the feature gives no words, even
    // though this processor lacks it. That leaves the case to the brand test below, or to no
    // explanation at all.
    switch (what) {
      case lacking::v2:
        words = line->has_v2 ? nullptr : line->lacks_v2;
        break;
      case lacking::avx:
        words = line->has_avx ? nullptr : line->lacks_avx;
        break;
      case lacking::avx2:
        words = line->has_avx2 ? nullptr : line->lacks_avx2;
        break;
      case lacking::avx512:
        words = line->has_avx512 ? nullptr : line->lacks_avx512;
        break;
      // v3_other comes here: the table says nothing of the remaining x86-64-v3 features.
      default:
        break;
    }
  }
  // The line's own sentence goes before the brand's. A Celeron with Silvermont cores is told about
  // Atom cores, not that Intel left AVX out of a Core design.
  if (words != nullptr) {
    return words;
  }
  // A line with AVX whose processor lacks it: Intel's budget brands.
  if ((what == lacking::avx || what == lacking::avx2) && intel_budget_brand(facts)) {
    return what == lacking::avx
               ? "Intel left AVX out of the Celeron and Pentium processors of this generation, "
                 "although its Core processors of the same design have it."
               : "Intel left AVX2 out of the Celeron and Pentium processors of this generation, "
                 "although its Core processors of the same design have it.";
  }
  // Callers must be ready for an empty string, the answer for an unknown line of another brand and
  // for any feature the line should have.
  return "";
}
