// The x86-64 levels' features, straight on the probes.
#include "x86_levels.h"

#include <cctype>
#include <cstddef>

#include "baseline_build.h"
#include "processor.h"

namespace avx_report {

namespace {

// The register state a feature's instructions need the OS to save.
enum needed_state { no_state, ymm_state, zmm_state, osxsave_state };

// Keeps the features of the four x86-64 levels in one table, with the CPUID bit and the register
// state of each, and tests them on the running processor. A claimed bit comes from leaf_register,
// the enabled state from OSXSAVE and then XCR0; feature_usable needs both, and x86_64_level lowers
// its answer wherever that fails. The row's position is the feature's number, so the rows must
// keep the order of x86_feature.
struct feature_bits {
  const char* name;
  int level;
  uint32_t leaf;
  cpuid_register reg;
  int bit;
  needed_state state;
};

// Indexed by x86_feature.
constexpr feature_bits features[feature_count] = {
    {"FPU", 1, 1, cpuid_edx, 0, no_state},
    {"CX8", 1, 1, cpuid_edx, 8, no_state},
    {"CMOV", 1, 1, cpuid_edx, 15, no_state},
    {"MMX", 1, 1, cpuid_edx, 23, no_state},
    {"FXSR", 1, 1, cpuid_edx, 24, no_state},
    {"SSE", 1, 1, cpuid_edx, 25, no_state},
    {"SSE2", 1, 1, cpuid_edx, 26, no_state},
    {"LM", 1, 0x80000001, cpuid_edx, 29, no_state},
    {"CMPXCHG16B", 2, 1, cpuid_ecx, 13, no_state},
    {"LAHF-SAHF", 2, 0x80000001, cpuid_ecx, 0, no_state},
    {"POPCNT", 2, 1, cpuid_ecx, 23, no_state},
    {"SSE3", 2, 1, cpuid_ecx, 0, no_state},
    {"SSSE3", 2, 1, cpuid_ecx, 9, no_state},
    {"SSE4.1", 2, 1, cpuid_ecx, 19, no_state},
    {"SSE4.2", 2, 1, cpuid_ecx, 20, no_state},
    {"AVX", 3, 1, cpuid_ecx, 28, ymm_state},
    {"AVX2", 3, 7, cpuid_ebx, 5, ymm_state},
    {"BMI1", 3, 7, cpuid_ebx, 3, no_state},
    {"BMI2", 3, 7, cpuid_ebx, 8, no_state},
    {"F16C", 3, 1, cpuid_ecx, 29, ymm_state},
    {"FMA", 3, 1, cpuid_ecx, 12, ymm_state},
    {"LZCNT", 3, 0x80000001, cpuid_ecx, 5, no_state},
    {"MOVBE", 3, 1, cpuid_ecx, 22, no_state},
    {"XSAVE", 3, 1, cpuid_ecx, 26, osxsave_state},
    {"AVX512F", 4, 7, cpuid_ebx, 16, zmm_state},
    {"AVX512BW", 4, 7, cpuid_ebx, 30, zmm_state},
    {"AVX512CD", 4, 7, cpuid_ebx, 28, zmm_state},
    {"AVX512DQ", 4, 7, cpuid_ebx, 17, zmm_state},
    {"AVX512VL", 4, 7, cpuid_ebx, 31, zmm_state},
};

constexpr uint32_t osxsave_bit = 1u << 27;
// XCR0: SSE and YMM state; and for AVX-512 the opmask, the upper halves of
// ZMM0-15 and ZMM16-31 besides.
constexpr uint32_t xcr0_ymm = 0x6;
// Contains the YMM bits as well (0xe6 & 0x6 is 0x6), so one comparison covers the whole state that
// AVX-512 needs.
constexpr uint32_t xcr0_zmm = 0xe6;

bool valid(int feature) { return feature >= 0 && feature < feature_count; }

// The register of a leaf, or 0 above the highest leaf of its range: above
// it, some vendors answer with another leaf's data.
uint32_t leaf_register(uint32_t leaf, cpuid_register reg) {
  cpuid_words words = {0, 0, 0, 0};
  // Leaf 7 is checked against leaf 0's EAX and leaf 0x80000001 against leaf 0x80000000's, since
  // each range reports its own highest leaf.
  query_cpuid(leaf & 0x80000000, 0, words);
  if (leaf > words[cpuid_eax]) {
    return 0;
  }
  // Subleaf 0 is asked for explicitly because leaf 7 has several, and the table's leaf 7 bits are
  // in the first.
  query_cpuid(leaf, 0, words);
  return words[reg];
}

}  // namespace

const char* feature_name(int feature) { return valid(feature) ? features[feature].name : nullptr; }

int feature_by_name(const char* name) {
  if (name == nullptr) {
    return -1;
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* known = features[feature].name;
    size_t i = 0;
    // Only the caller's letters are upper-cased, so the table's names must be in capitals. The
    // cast keeps toupper defined for negative char values.
    while (known[i] != '\0' && name[i] != '\0' &&
           toupper(static_cast<unsigned char>(name[i])) == known[i]) {
      ++i;
    }
    // Both strings must end together: "avx" against "AVX2" stops after three letters with the 2
    // left over, and does not match.
    if (known[i] == '\0' && name[i] == '\0') {
      return feature;
    }
  }
  return -1;
}

int feature_level(int feature) { return valid(feature) ? features[feature].level : 0; }

int feature_claimed(int feature) {
  if (!valid(feature)) {
    return 0;
  }
  const feature_bits& bits = features[feature];
  return (leaf_register(bits.leaf, bits.reg) >> bits.bit) & 1 ? 1 : 0;
}

int feature_enabled(int feature) {
  if (!valid(feature) || features[feature].state == no_state) {
    return -1;
  }
  // XGETBV exists only once the OS has set OSXSAVE.
  const bool osxsave = (leaf_register(1, cpuid_ecx) & osxsave_bit) != 0;
  // With OSXSAVE clear the answer is 0 for any feature that needs a state, and XCR0 is not read,
  // since XGETBV would fault.
  if (features[feature].state == osxsave_state || !osxsave) {
    return osxsave ? 1 : 0;
  }
  const uint32_t wanted = features[feature].state == zmm_state ? xcr0_zmm : xcr0_ymm;
  // All the wanted bits must be set: XCR0 = 0x7 passes for YMM (0x6), but fails for ZMM, as 0x7 &
  // 0xe6 is 0x6.
  return (static_cast<uint32_t>(read_xcr0()) & wanted) == wanted ? 1 : 0;
}

int feature_usable(int feature) {
  // An enabled result of -1 counts as usable, so POPCNT or BMI2 depends on its CPUID bit alone.
  return feature_claimed(feature) == 1 && feature_enabled(feature) != 0 ? 1 : 0;
}

int x86_64_level() {
  int level = 4;
  for (int feature = 0; feature < feature_count; ++feature) {
    // Rows above the current level are skipped, which also saves their probes. If AVX2 fails, the
    // level drops to 2 and the AVX512 rows no longer matter.
    if (features[feature].level <= level && feature_usable(feature) == 0) {
      level = features[feature].level - 1;
    }
  }
  return level;
}

const char* level_name(int level) {
  static const char* const names[] = {"x86-64-v1", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
  return level >= 1 && level <= 4 ? names[level - 1] : nullptr;
}

}  // namespace avx_report
