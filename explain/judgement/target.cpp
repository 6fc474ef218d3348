// A level's features are its own and those below it; a -march name's are
// GCC's for it with x86-64-v1's, which every processor with long mode has
// and GCC names no option for (CMOV, CX8, LM).
#include "target.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "avx_report/cpu/feature_spellings.h"
#include "cpu/baseline_build.h"
#include "explain/words/printable.h"
#include "march_names.h"

using namespace avx_report;

namespace {

// GCC's -march names of AMD's processors with long mode.
bool amd_march(const std::string& name) {
  static const char* const prefixes[] = {
      "k8", "opteron", "athlon64", "athlon-fx", "amdfam10", "barcelona", "bdver", "btver", "znver"};
  return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const char* prefix) {
    return name.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
  });
}

std::string lowered(const std::string& text) {
  std::string low = text;
  std::transform(low.begin(), low.end(), low.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return low;
}

// Edits (insertions, deletions, substitutions) between two names.
size_t distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The three names nearest to what was given, for the message.
std::string nearest_names(const std::string& given) {
  std::vector<std::string> names = {"x86-64-v1", "x86-64-v2", "x86-64-v3", "x86-64-v4"};
  for (const std::string& march : march_names()) {
    if (march_has_long_mode(march)) {
      names.push_back(march);
    }
  }
  const std::string low = lowered(given);
  std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    return distance(low, a) < distance(low, b);
  });
  return names[0] + ", " + names[1] + " or " + names[2];
}

}  // namespace

bool parse_target(const std::string& name, target& parsed, std::string& error) {
  parsed = target();
  parsed.name = name;
  const int level = level_spelled(name.c_str());
  if (level != 0) {
    parsed.level = level;
    parsed.spelled = level_name(level);
    for (int feature = 0; feature < feature_count; ++feature) {
      parsed.features[feature] = feature_in_level(feature, level);
    }
    return true;
  }
  if (!march_features(name, parsed.features)) {
    error = quoted_in_part(name) +
            " is neither a level (x86-64-v1 to x86-64-v4, also x86_64_v2 or v2) nor a -march "
            "name; the nearest are " +
            nearest_names(name);
    return false;
  }
  parsed.spelled = lowered(name);
  if (!march_has_long_mode(name)) {
    error = quoted_in_part(name) +
            " is a 32-bit processor (no long mode): --as runs what an x86-64 machine runs";
    return false;
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    parsed.features[feature] = parsed.features[feature] || feature_in_level(feature, 1);
  }
  parsed.amd = amd_march(parsed.spelled);
  return true;
}
