// --require's argument, name by name.
#include "requirement.h"

#include <cstring>
#include <utility>

#include "avx_report/cpu/feature_spellings.h"
#include "cpu/baseline_build.h"
#include "explain/words/printable.h"
#include "march_names.h"

using namespace avx_report;

namespace {

// Adds to what is already wanted and keeps the highest level, so v3,v2 and v2,v3 both end at level
// 3.
void want_level(need& parsed, int level) {
  for (int feature = 0; feature < feature_count; ++feature) {
    parsed.wanted[feature] = parsed.wanted[feature] || feature_in_level(feature, level);
  }
  parsed.level = level > parsed.level ? level : parsed.level;
}

// Text of blanks and tabs alone comes back empty, which parse_need refuses. For " avx2 " first is
// 1 and the last kept character is at 4, so four characters are taken.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  return first == std::string::npos ? ""
                                    : text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Compares the notes by their text, not by their address, and keeps the pointer, so a note must
// stay in place until parse_need has copied it out.
void count_note(std::vector<std::pair<const char*, size_t>>& notes, const char* note) {
  for (auto& counted : notes) {
    if (strcmp(counted.first, note) == 0) {
      ++counted.second;
      return;
    }
  }
  notes.emplace_back(note, 1);
}

}  // namespace

// required stays false, which tells this default apart from an explicit --require v3.
need default_need() {
  need asked;
  want_level(asked, 3);
  return asked;
}

bool parse_need(const char* argument, need& parsed, std::string& error) {
  parsed = need();
  parsed.required = true;
  parsed.text = argument;
  const std::string all = argument;
  // Two records, because a feature that a -march name brings in may also be asked for by itself or
  // by a level, and then it must be held.
  bool through_march[feature_count] = {};
  bool named_alone[feature_count] = {};
  // Each distinct note once, however often its spelling is given: the
  // notes are few and fixed, the names as many as the argument holds.
  std::vector<std::pair<const char*, size_t>> notes;
  size_t start = 0;
  while (true) {
    const size_t comma = all.find(',', start);
    const std::string name =
        trimmed(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    // Catches avx2,,bmi2, a comma at either end and an empty argument alike.
    if (name.empty()) {
      error = "--require: an empty name in " + quoted_in_part(all);
      return false;
    }
    // A name is tried as a level, then as a feature, then as a -march name, and the first reading
    // that fits is taken.
    const int level = level_spelled(name.c_str());
    spelled_features features{};
    if (level != 0) {
      want_level(parsed, level);
      for (int feature = 0; feature < feature_count; ++feature) {
        named_alone[feature] = named_alone[feature] || feature_in_level(feature, level);
      }
    } else if (features_spelled(name.c_str(), features)) {
      for (int i = 0; i < features.count; ++i) {
        parsed.wanted[features.features[i]] = true;
        named_alone[features.features[i]] = true;
      }
      if (features.note != nullptr) {
        count_note(notes, features.note);
      }
    } else if (march_features(name, through_march)) {
      for (int feature = 0; feature < feature_count; ++feature) {
        parsed.wanted[feature] = parsed.wanted[feature] || through_march[feature];
      }
    } else {
      error = "--require: " + quoted_in_part(name) +
              " is neither a level (x86-64-v1 to x86-64-v4, also x86_64_v2 or v2), a -march "
              "name (haswell, znver3) nor a feature (avx2, sse4.2, sse4_2 ...; avx_explain "
              "--list names them all)";
      return false;
    }
    // Which features are merely informative can be settled only after the last name. If a -march
    // name brings in aes, it is just shown; a later ",aes" in the same argument makes it a
    // requirement.
    if (comma == std::string::npos) {
      for (int feature = 0; feature < feature_count; ++feature) {
        parsed.informative[feature] =
            through_march[feature] && !named_alone[feature] && fails_no_march_requirement(feature);
      }
      for (const auto& note : notes) {
        parsed.notes.push_back(note.second == 1 ? std::string(note.first)
                                                : std::string(note.first) + " (given " +
                                                      std::to_string(note.second) + " times)");
      }
      return true;
    }
    // After a trailing comma start equals the length of the text, where substr still works and
    // gives the empty name refused above.
    start = comma + 1;
  }
}

// Leaves informative all false, so each feature wanted here is held, unlike those that come
// through a -march name.
need need_of_features(const std::string& text, const bool (&features)[feature_count], int level) {
  need asked;
  asked.required = true;
  asked.text = text;
  asked.level = level;
  for (int feature = 0; feature < feature_count; ++feature) {
    asked.wanted[feature] = features[feature] || feature_in_level(feature, level);
  }
  return asked;
}
