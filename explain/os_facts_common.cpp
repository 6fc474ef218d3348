// The command-line words that change what CPUID, XCR0 and the probes say.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "cpu/baseline_build.h"
#include "os_facts.h"

namespace {

// The word is not terminated at length, so each test looks at length before comparing. The three
// prefixes keep a word whatever value follows, while noxsave must match whole: a longer word that
// begins with it is dropped.
bool relevant(const char* word, size_t length) {
  const char* const prefixes[] = {"clearcpuid=", "gather_data_sampling=", "mitigations="};
  if (length == 7 && strncmp(word, "noxsave", 7) == 0) {
    return true;
  }
  return std::any_of(std::begin(prefixes), std::end(prefixes), [&](const char* prefix) {
    const size_t prefix_length = strlen(prefix);
    return length >= prefix_length && strncmp(word, prefix, prefix_length) == 0;
  });
}

}  // namespace

// Appends from facts.word_count on, so the caller passes a facts whose count is already set, zero
// at first. Relevant words past the eighth are dropped.
void keep_relevant_words(const char* command_line, os_facts& facts) {
  const char* at = command_line;
  while (*at != '\0') {
    while (*at == ' ' || *at == '\n' || *at == '\t') {
      ++at;
    }
    size_t length = 0;
    while (at[length] != '\0' && at[length] != ' ' && at[length] != '\n' && at[length] != '\t') {
      ++length;
    }
    if (length > 0 && relevant(at, length) && facts.word_count < os_fact_words) {
      // A word of 200 characters keeps its first 127, which leaves the last byte of the slot for
      // the terminator.
      const size_t kept = length < os_fact_length - 1 ? length : os_fact_length - 1;
      memcpy(facts.words[facts.word_count], at, kept);
      facts.words[facts.word_count][kept] = '\0';
      ++facts.word_count;
    }
    at += length;
  }
}
