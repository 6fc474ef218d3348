// The loader's reading of GLIBC_TUNABLES, checked item by item against
// ld.so --help by tests/e2e/explain_edges.sh.
#include "loader_tunables.h"

#include <algorithm>
#include <cstring>

#include "cpu/baseline_build.h"

namespace {

// Keeps empty parts, so "a,,b" gives three and an empty text gives one; the caller skips the empty
// items itself.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) {
      return parts;
    }
    start = end + 1;
  }
}

// Returns the feature that "-NAME" masks, or -1. The name is compared whole and in its case, from
// the character after the '-'.
int masked_feature(const std::string& item) {
  if (item.size() < 2 || item[0] != '-') {
    return -1;
  }
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    const char* name = avx_report::feature_glibc_name(feature);
    if (name != nullptr && item.compare(1, std::string::npos, name) == 0) {
      return feature;
    }
  }
  return -1;
}

}  // namespace

loader_masks read_loader_masks(const std::string& tunables, bool xsavec) {
  loader_masks masks;
  for (const std::string& item : split(tunables, ':')) {
    const size_t equals = item.find('=');
    // Compares everything before the first '=', so a longer name with the same beginning does not
    // match. A later match overwrites the value, which makes the last one win.
    if (equals != std::string::npos && item.compare(0, equals, "glibc.cpu.hwcaps") == 0) {
      masks.hwcaps_set = true;
      masks.value = item.substr(equals + 1);
    }
  }
  if (!masks.hwcaps_set) {
    return masks;
  }
  std::vector<std::string> others;
  for (const std::string& item : split(masks.value, ',')) {
    if (item.empty()) {
      continue;
    }
    const int feature = masked_feature(item);
    if (feature >= 0) {
      masks.masked[feature] = true;
    } else {
      others.push_back(item);
    }
  }
  auto named = [&](const char* item) {
    return std::find(others.begin(), others.end(), item) != others.end();
  };
  // With XSAVEC present, "-XSAVE" alone is not enough and "-XSAVEC" must stand beside it; without
  // XSAVEC, "-XSAVE" suffices.
  masks.no_vector_state = named("-XSAVE") && (!xsavec || named("-XSAVEC"));
  for (const std::string& item : others) {
    // The two items count as ignored only where they did not take the vector state away.
    if (!masks.no_vector_state || (item != "-XSAVE" && item != "-XSAVEC")) {
      masks.ignored.push_back(item);
    }
  }
  for (int feature = 0; feature < avx_report::feature_count; ++feature) {
    // The levels' own, which is what ld.so --help shows of the loader's view.
    const avx_report::x86_state state = avx_report::feature_state(feature);
    // Adds to the masks set item by item and clears none; features of level 0 or without YMM or
    // ZMM state keep what they had.
    if (masks.no_vector_state && avx_report::feature_level(feature) != 0 &&
        (state == avx_report::state_ymm || state == avx_report::state_zmm)) {
      masks.masked[feature] = true;
    }
  }
  return masks;
}
