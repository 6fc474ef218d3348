// Spellings matched on their letters and digits alone, lower case, so that
// "SSE4.2", "sse4_2" and "SSE42" meet.
#include "feature_spellings.h"

#include <cstddef>
#include <cstring>

#include "baseline_build.h"
#include "feature_aliases.h"
#include "x86_features.h"

namespace avx_report {

namespace {

// Long enough for every spelling known; a longer name spells nothing.
constexpr size_t longest_spelling = 32;

// false when the name is too long to be a spelling at all.
bool normalise(const char* name, char (&out)[longest_spelling + 1]) {
  size_t used = 0;
  for (const char* at = name; *at != '\0'; ++at) {
    const char c = *at;
    if (c == '-' || c == '_' || c == '.') {
      continue;
    }
    // Tested only when another character is to be kept, so exactly 32 letters and digits still
    // fit, with out[32] left for the terminator; skipped separators use up no room.
    if (used == longest_spelling) {
      return false;
    }
    out[used++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  out[used] = '\0';
  return true;
}

bool same_spelling(const char* normalised, const char* known) {
  // A null known name matches nothing, so the feature loop can pass each table name without
  // testing it first.
  if (known == nullptr) {
    return false;
  }
  char other[longest_spelling + 1];
  return normalise(known, other) && strcmp(normalised, other) == 0;
}

const struct {
  const char* spelling;
  int count;
  int features[2];
  const char* note;
} aliases[] = {
#define AVX_REPORT_ALIAS_ROW(spelling, first, second, note) \
  {spelling, (second) < 0 ? 1 : 2, {first, second}, note},
    AVX_REPORT_FEATURE_ALIASES(AVX_REPORT_ALIAS_ROW)
#undef AVX_REPORT_ALIAS_ROW
};

}  // namespace

bool features_spelled(const char* name, spelled_features& out) {
  out.count = 0;
  out.features[0] = out.features[1] = -1;
  out.note = nullptr;
  char normalised[longest_spelling + 1];
  // The null test must come before normalise, which dereferences the name. A name of separators
  // alone, such as "-_.", normalises to the empty string and is refused here.
  if (name == nullptr || !normalise(name, normalised) || normalised[0] == '\0') {
    return false;
  }
  // Aliases are tried before the table, so a spelling found in both gets the alias's features and
  // note.
  for (const auto& alias : aliases) {
    if (same_spelling(normalised, alias.spelling)) {
      out.count = alias.count;
      out.features[0] = alias.features[0];
      out.features[1] = alias.features[1];
      out.note = alias.note;
      return true;
    }
  }
  for (int feature = 0; feature < feature_count; ++feature) {
    if (same_spelling(normalised, feature_name(feature)) ||
        same_spelling(normalised, feature_linux_name(feature)) ||
        same_spelling(normalised, feature_gcc_name(feature)) ||
        same_spelling(normalised, feature_glibc_name(feature))) {
      out.count = 1;
      out.features[0] = feature;
      return true;
    }
  }
  return false;
}

int level_spelled(const char* name) {
  char normalised[longest_spelling + 1];
  if (name == nullptr || !normalise(name, normalised)) {
    return 0;
  }
  const char* digit = normalised;
  // "x86-64-v3" arrives as "x8664v3", so skipping 6 characters leaves digit at "3"; plain "v3"
  // skips 1.
  if (strncmp(digit, "x8664v", 6) == 0) {
    digit += 6;
  } else if (digit[0] == 'v') {
    digit += 1;
  } else {
    return 0;
  }
  // The terminator test refuses "v10" and "v3x". For a bare "v", digit[0] is already the
  // terminator and fails the range test, so digit[1] is not read.
  return digit[0] >= '1' && digit[0] <= '4' && digit[1] == '\0' ? digit[0] - '0' : 0;
}

}  // namespace avx_report
