// The generated table, read by GCC's option names.
#include "march_names.h"

#include <cstring>

#include "cpu/baseline_build.h"

using namespace avx_report;

namespace {

struct march_entry {
  const char* name;
  const char* options;  // GCC's, without their -m, joined by blanks
  bool long_mode;       // the 64-bit compiler takes the name
};

const march_entry marches[] = {
#include "explain/generated/march_table.inc"
};

// Gives -1 for an option that no feature of the table goes by. Features without a GCC name are
// skipped, since a string must not be compared with a null pointer.
int feature_of_option(const std::string& option) {
  for (int feature = 0; feature < feature_count; ++feature) {
    const char* gcc = feature_gcc_name(feature);
    if (gcc != nullptr && option == gcc) {
      return feature;
    }
  }
  return -1;
}

// Only name is folded to lower case, so known has to be in lower case already: Haswell matches
// haswell. Equal lengths, checked first, keep known[i] in range.
bool same_name(const char* known, const std::string& name) {
  if (strlen(known) != name.size()) {
    return false;
  }
  for (size_t i = 0; i < name.size(); ++i) {
    const char c =
        name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    if (c != known[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Only ever sets entries to true, so the caller clears the array first. parse_need relies on this
// to gather several names in one array. An unknown name leaves it untouched.
bool march_features(const std::string& name, bool (&features)[feature_count]) {
  for (const march_entry& entry : marches) {
    if (!same_name(entry.name, name)) {
      continue;
    }
    const std::string options = entry.options;
    size_t start = 0;
    // Cuts the options at blanks. For "avx avx2", start goes from 0 to 4 and then to 9, past the
    // end, which stops the loop.
    while (start < options.size()) {
      size_t end = options.find(' ', start);
      if (end == std::string::npos) {
        end = options.size();
      }
      const int feature = feature_of_option(options.substr(start, end - start));
      // An option the feature table does not have is passed over, and the name still counts as
      // known.
      if (feature >= 0) {
        features[feature] = true;
      }
      start = end + 1;
    }
    return true;
  }
  return false;
}

// parse_need asks this for features wanted through a -march name alone. A feature added to the
// table later lands in the default and is held as a requirement until it is listed here.
bool fails_no_march_requirement(int feature) {
  switch (feature) {
    // From intrinsics and inline assembly alone (as GCC 12 compiles).
    case feature_aes:
    case feature_pclmulqdq:
    case feature_vaes:
    case feature_vpclmulqdq:
    case feature_gfni:
    case feature_adx:
    case feature_sse4a:
    case feature_sha:
    case feature_rdrand:
    case feature_rdseed:
    case feature_hle:
    case feature_rtm:
    case feature_tsxldtrk:
    case feature_monitor:
    case feature_monitorx:
    case feature_sgx:
    case feature_pku:
    case feature_fsgsbase:
    case feature_xsave:
    case feature_xsaveopt:
    case feature_xsavec:
    case feature_xsaves:
    case feature_rdpid:
    case feature_clflushopt:
    case feature_clwb:
    case feature_clzero:
    case feature_movdiri:
    case feature_movdir64b:
    case feature_serialize:
    case feature_waitpkg:
    case feature_enqcmd:
    case feature_uintr:
    case feature_hreset:
    case feature_keylocker:
    case feature_pconfig:
    case feature_wbnoinvd:
    case feature_lwp:
    case feature_amx_tile:
    case feature_amx_int8:
    case feature_amx_bf16:
    case feature_amd3dnow:
    case feature_amd3dnowext:
    // Run as NOPs where absent.
    case feature_prefetchw:
    case feature_prefetchwt1:
    case feature_cldemote:
    case feature_shstk:
    case feature_ibt:
      return true;
    default:
      return false;
  }
}

// False has two meanings here, so parse_target calls march_features first to sort out unknown
// names.
bool march_has_long_mode(const std::string& name) {
  for (const march_entry& entry : marches) {
    if (same_name(entry.name, name)) {
      return entry.long_mode;
    }
  }
  return false;
}

// Keeps the table's order, by which nearest_names in target.cpp breaks ties between equally near
// names.
std::vector<std::string> march_names() {
  std::vector<std::string> names;
  for (const march_entry& entry : marches) {
    names.emplace_back(entry.name);
  }
  return names;
}
