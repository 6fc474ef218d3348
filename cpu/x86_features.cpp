// The features of the table, straight on the probes.
#include "x86_features.h"

#include <cctype>
#include <cstddef>

#include "baseline_build.h"

namespace avx_report {

namespace {

// Answers questions about x86 features from one constant table, expanded from the feature list
// macro, and from live CPUID and XCR0 reads. Name, level and bit lookups read just the table;
// feature_claimed and feature_enabled ask the processor, feature_usable joins the two, and
// x86_64_level applies that to the table's rows. A feature number is the row's index, so it is
// checked with valid before use, and a number out of range gets a neutral answer. Nothing is
// cached between calls.
struct feature_row {
  const char* name;
  const char* linux_name;
  const char* gcc_name;
  const char* glibc_name;
  int level;
  cpuid_bit where;
  x86_state state;
};

constexpr feature_row features[feature_count] = {
#define AVX_REPORT_FEATURE_ROW(id, ID, name, linux_name, gcc, glibc, level, leaf, subleaf, reg, \
                               bit, state)                                                      \
  {name, linux_name, gcc, glibc, level, {leaf, subleaf, cpuid_##reg, bit}, state_##state},
    AVX_REPORT_X86_FEATURES(AVX_REPORT_FEATURE_ROW)
#undef AVX_REPORT_FEATURE_ROW
};

constexpr uint32_t osxsave_bit = 1u << 27;
// XCR0: SSE and YMM state; and for AVX-512 the opmask, the upper halves of
// ZMM0-15 and ZMM16-31 besides.
constexpr uint32_t xcr0_ymm = 0x6;
constexpr uint32_t xcr0_zmm = 0xe6;
constexpr uint32_t xcr0_tile = 0x60000;
constexpr uint32_t xcr0_apx = 0x80000;
constexpr uint32_t xcr0_pkru = 0x200;

// Maps a state to the XCR0 bits that must all be set for it. The default serves state_ymm;
// state_none and state_osxsave do not get here, because feature_enabled answers them first.
uint32_t xcr0_state(x86_state state) {
  switch (state) {
    case state_zmm:
      return xcr0_zmm;
    case state_tile:
      return xcr0_tile;
    case state_apx:
      return xcr0_apx;
    case state_pkru:
      return xcr0_pkru;
    default:
      return xcr0_ymm;
  }
}

bool valid(int feature) { return feature >= 0 && feature < feature_count; }

// The register of a leaf, or 0 above the highest leaf of its range: above
// it, some vendors answer with another leaf's data.
uint32_t leaf_register(const cpuid_bit& where) {
  cpuid_words words = {0, 0, 0, 0};
  // Keeping just the top bit gives the base of the leaf's range: leaf 7 asks leaf 0, leaf
  // 0x80000001 asks leaf 0x80000000. The base's EAX is the highest leaf there, so if it is 4, leaf
  // 7 reads as 0.
  query_cpuid(where.leaf & 0x80000000, 0, words);
  if (where.leaf > words[cpuid_eax]) {
    return 0;
  }
  query_cpuid(where.leaf, where.subleaf, words);
  return words[where.reg];
}

}  // namespace

const char* feature_name(int feature) { return valid(feature) ? features[feature].name : nullptr; }

const char* feature_linux_name(int feature) {
  return valid(feature) ? features[feature].linux_name : nullptr;
}

const char* feature_gcc_name(int feature) {
  return valid(feature) ? features[feature].gcc_name : nullptr;
}

const char* feature_glibc_name(int feature) {
  return valid(feature) ? features[feature].glibc_name : nullptr;
}

int feature_by_name(const char* name) {
  if (name == nullptr) {
    return -1;
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* known = features[feature].name;
    size_t i = 0;
    while (known[i] != '\0' && name[i] != '\0' &&
           toupper(static_cast<unsigned char>(name[i])) == known[i]) {
      ++i;
    }
    if (known[i] == '\0' && name[i] == '\0') {
      return feature;
    }
  }
  return -1;
}

int feature_level(int feature) { return valid(feature) ? features[feature].level : 0; }

bool feature_in_level(int feature, int level) {
  const int own = feature_level(feature);
  // Level 0 means no level; without the first test, 0 <= level would put such a feature in every
  // level.
  return own != 0 && own <= level;
}

x86_state feature_state(int feature) {
  return valid(feature) ? features[feature].state : state_none;
}

bool feature_cpuid_bit(int feature, cpuid_bit& where) {
  if (!valid(feature)) {
    return false;
  }
  where = features[feature].where;
  return true;
}

int feature_at_cpuid_bit(uint32_t leaf, uint32_t subleaf, cpuid_register reg, int bit) {
  for (int feature = 0; feature < feature_count; ++feature) {
    const cpuid_bit& where = features[feature].where;
    if (where.leaf == leaf && where.subleaf == subleaf && where.reg == reg && where.bit == bit) {
      return feature;
    }
  }
  return -1;
}

int feature_claimed(int feature) {
  if (!valid(feature)) {
    return 0;
  }
  const cpuid_bit& where = features[feature].where;
  return (leaf_register(where) >> where.bit) & 1 ? 1 : 0;
}

int feature_enabled(int feature) {
  if (!valid(feature) || features[feature].state == state_none) {
    return -1;
  }
  // XGETBV exists only once the OS has set OSXSAVE.
  const bool osxsave = (leaf_register({1, 0, cpuid_ecx, 27}) & osxsave_bit) != 0;
  // Must come before read_xcr0, which would fault with OSXSAVE clear. A feature that needs only
  // OSXSAVE is settled here too.
  if (features[feature].state == state_osxsave || !osxsave) {
    return osxsave ? 1 : 0;
  }
  const uint32_t wanted = xcr0_state(features[feature].state);
  return (static_cast<uint32_t>(read_xcr0()) & wanted) == wanted ? 1 : 0;
}

int feature_usable(int feature) {
  // Tests for != 0, not == 1, so that -1, a feature without state of its own, passes.
  return feature_claimed(feature) == 1 && feature_enabled(feature) != 0 ? 1 : 0;
}

int x86_64_level() {
  int level = 4;
  for (int feature = 0; feature < feature_count; ++feature) {
    // Works for any table order: a failure at level 3 lowers the result to 2, after which level 4
    // rows are skipped and a level 1 failure can still lower it to 0.
    if (feature_in_level(feature, level) && feature_usable(feature) == 0) {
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
