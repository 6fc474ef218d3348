// UTF-8 decoded by its rules (no overlong forms, no surrogates, nothing
// above U+10FFFF), one byte at a time where they are broken.
#include "printable.h"

#include <cstdio>

#include "cpu/baseline_build.h"

namespace {

const char replacement[] = "\xef\xbf\xbd";

// The length of the valid character at text[at], or 0.
size_t character_length(const std::string& text, size_t at) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  // The bounds are tested first, so a character cut off by the end of the text is invalid and
  // nothing past the end is read.
  auto continuation = [&](size_t offset, unsigned char low, unsigned char high) {
    if (at + offset >= text.size()) {
      return false;
    }
    const unsigned char byte = static_cast<unsigned char>(text[at + offset]);
    return byte >= low && byte <= high;
  };
  if (first < 0x80) {
    return 1;
  }
  // 0xc0 and 0xc1 could only begin overlong forms of ASCII, so two-byte characters start at 0xc2.
  if (first >= 0xc2 && first <= 0xdf) {
    return continuation(1, 0x80, 0xbf) ? 2 : 0;
  }
  if (first >= 0xe0 && first <= 0xef) {
    // After 0xe0 a second byte below 0xa0 would be overlong; after 0xed one above 0x9f would be a
    // surrogate.
    const unsigned char low = first == 0xe0 ? 0xa0 : 0x80;
    const unsigned char high = first == 0xed ? 0x9f : 0xbf;
    return continuation(1, low, high) && continuation(2, 0x80, 0xbf) ? 3 : 0;
  }
  if (first >= 0xf0 && first <= 0xf4) {
    // The same for four bytes: 0xf0 needs 0x90 or more to reach U+10000, and 0xf4 at most 0x8f to
    // stay within U+10FFFF.
    const unsigned char low = first == 0xf0 ? 0x90 : 0x80;
    const unsigned char high = first == 0xf4 ? 0x8f : 0xbf;
    return continuation(1, low, high) && continuation(2, 0x80, 0xbf) && continuation(3, 0x80, 0xbf)
               ? 4
               : 0;
  }
  return 0;
}

}  // namespace

std::string valid_utf8(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  size_t at = 0;
  while (at < value.size()) {
    const size_t length = character_length(value, at);
    if (length == 0) {
      out += replacement;
      // Only one byte is skipped, so a good character after a broken one survives: e2 82 41 gives
      // two replacements and "A".
      ++at;
    } else {
      out.append(value, at, length);
      at += length;
    }
  }
  return out;
}

std::string printable(const std::string& value) {
  const std::string valid = valid_utf8(value);
  std::string out;
  out.reserve(valid.size());
  char escape[8];
  for (size_t at = 0; at < valid.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(valid[at]);
    const unsigned char next =
        at + 1 < valid.size() ? static_cast<unsigned char>(valid[at + 1]) : 0;
    if (byte < 0x20 || byte == 0x7f) {
      snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    } else if (byte == 0xc2 && next >= 0x80 && next <= 0x9f) {
      snprintf(escape, sizeof escape, "\\u%04x", next);
      out += escape;
      ++at;
    } else if (byte == '\\') {
      // Doubled, so that a backslash in the value cannot be taken for the start of an escape.
      out += "\\\\";
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

size_t columns(const std::string& text) {
  size_t count = 0;
  for (const char c : text) {
    // Bytes of the form 10xxxxxx continue a character and are not counted.
    count += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
  }
  return count;
}

std::string printable_in_part(const std::string& value, size_t limit) {
  std::string whole = printable(value);
  if (columns(whole) <= limit) {
    return whole;
  }
  char length[40];
  snprintf(length, sizeof length, "... (%zu bytes)", value.size());
  // With a limit of 60, a longer value keeps 52 characters before the "..."; the length given is
  // the original value's, before escaping.
  const size_t keep = limit > 8 ? limit - 8 : 0;
  std::string part;
  size_t kept = 0;
  for (size_t at = 0; at < whole.size() && kept < keep; ++kept) {
    size_t end = at + 1;
    // Takes in the character's continuation bytes, so the cut never falls inside one.
    while (end < whole.size() && (static_cast<unsigned char>(whole[end]) & 0xc0) == 0x80) {
      ++end;
    }
    part.append(whole, at, end - at);
    at = end;
  }
  return part + length;
}

std::string quoted_in_part(const std::string& value) {
  return "'" + printable_in_part(value, 60) + "'";
}

std::vector<std::string> wrapped(const std::string& text, const std::string& first_prefix,
                                 const std::string& prefix, size_t width) {
  std::vector<std::string> lines;
  std::string line = first_prefix;
  size_t used = columns(first_prefix);
  bool line_has_word = false;
  size_t at = 0;
  while (at < text.size()) {
    // Runs of spaces count as one break, and spaces at the start or end vanish.
    while (at < text.size() && text[at] == ' ') {
      ++at;
    }
    size_t end = text.find(' ', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string word = text.substr(at, end - at);
    at = end;
    if (word.empty()) {
      continue;
    }
    while (!word.empty()) {
      // Compared before subtracting, because the sizes are unsigned and a prefix wider than the
      // line would wrap round to a huge room.
      const size_t room =
          width > used + (line_has_word ? 1 : 0) ? width - used - (line_has_word ? 1 : 0) : 0;
      const size_t word_columns = columns(word);
      if (word_columns <= room) {
        line += (line_has_word ? " " : "") + word;
        used += (line_has_word ? 1 : 0) + word_columns;
        line_has_word = true;
        word.clear();
      } else if (line_has_word) {
        // The word is kept and tried again on the new line.
        lines.push_back(line);
        line = prefix;
        used = columns(prefix);
        line_has_word = false;
      } else {
        // Longer than a whole line: split at the room there is.
        size_t cut = 0;
        for (size_t taken = 0; cut < word.size() && taken < room; ++taken) {
          ++cut;
          while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xc0) == 0x80) {
            ++cut;
          }
        }
        // A prefix that fills the width leaves no room; one byte is taken all the same, or the
        // loop would never end.
        if (cut == 0) {
          cut = 1;
        }
        lines.push_back(line + word.substr(0, cut));
        word.erase(0, cut);
        line = prefix;
        used = columns(prefix);
      }
    }
  }
  // Empty text still gives one line, first_prefix alone.
  if (line_has_word || lines.empty()) {
    lines.push_back(line);
  }
  return lines;
}
