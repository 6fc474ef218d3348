// The command-line words that change what CPUID, XCR0 and the probes say,
// and the first processor of a /proc/cpuinfo text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "cpu/baseline_build.h"
#include "os_facts.h"

namespace {

// The word is not terminated at length, so each comparison checks the length first. noxsave must
// match whole, which leaves "noxsaveopt" out, while the others match by prefix whatever their
// value.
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

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Without this return, substr would throw on text that is empty or all blanks.
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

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
    // Trailing blanks leave a word of length 0 at the terminator, which is skipped here and ends
    // the loop.
    if (length > 0 && relevant(at, length)) {
      facts.words.emplace_back(at, length);
    } else if (length >= 4 && strncmp(at, "tsx=", 4) == 0) {
      // Assigning, not appending, keeps the last one: "tsx=on tsx=off" leaves "tsx=off".
      facts.tsx_word.assign(at, length);
    }
    at += length;
  }
}

cpuinfo_facts parse_cpuinfo(const std::string& text) {
  cpuinfo_facts facts;
  facts.readable = true;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // A last line without a newline still counts; start then passes the end and the loop stops.
      end = text.size();
    }
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (trimmed(line).empty()) {
      // Blank lines before any vendor or flags are skipped, so they do not end the search early.
      if (!facts.vendor.empty() || !facts.flags.empty()) {
        break;  // the first processor's block has ended
      }
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) {
      continue;
    }
    // Splitting at the first colon leaves later ones in the value. Keys are compared whole, so
    // "model name" is not taken for "model".
    const std::string key = trimmed(line.substr(0, colon));
    const std::string value = trimmed(line.substr(colon + 1));
    if (key == "vendor_id") {
      facts.vendor = value;
    } else if (key == "cpu family") {
      facts.family = atoi(value.c_str());
    } else if (key == "model") {
      facts.model = atoi(value.c_str());
    } else if (key == "flags") {
      size_t word = 0;
      while (word < value.size()) {
        size_t word_end = value.find(' ', word);
        if (word_end == std::string::npos) {
          word_end = value.size();
        }
        // Two blanks in a row would otherwise add an empty flag.
        if (word_end > word) {
          facts.flags.push_back(value.substr(word, word_end - word));
        }
        word = word_end + 1;
      }
    }
  }
  return facts;
}
