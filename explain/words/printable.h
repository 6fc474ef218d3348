// Values from outside the program (an override's value, a brand string, DMI
// names, kernel words, an argument) made safe to print: valid UTF-8, no
// control characters, and no longer than their place allows; and text
// wrapped to a terminal's width.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Invalid UTF-8 replaced by U+FFFD, one per byte that begins no character.
std::string valid_utf8(const std::string& value);
// valid_utf8, with control characters (C0, DEL, C1) and backslashes written
// as escapes: \x1b, \u009b, \\.
std::string printable(const std::string& value);
// printable, cut to at most limit characters (limit at least 8) with "..."
// and the whole length in bytes after it where it was longer.
std::string printable_in_part(const std::string& value, size_t limit);
// printable_in_part in single quotes, for messages: at most 60 characters
// of the value.
std::string quoted_in_part(const std::string& value);
// The characters (code points) a valid UTF-8 text takes on a terminal.
size_t columns(const std::string& text);
// The text's words in lines of at most width columns, the first after
// first_prefix, the rest after prefix; a word longer than a line is split.
std::vector<std::string> wrapped(const std::string& text, const std::string& first_prefix,
                                 const std::string& prefix, size_t width);
