// Values from outside made safe to print, and text wrapped to a width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explain/words/printable.h"

namespace {

TEST(Printable, WrapsAtTheWidthAndSplitsWhatIsLonger) {
  const std::vector<std::string> lines =
      wrapped("one two three " + std::string(50, 'w') + " four", "  [x] ", "    ", 20);
  for (const std::string& line : lines) {
    EXPECT_LE(columns(line), 20u) << line;
  }
  EXPECT_EQ(lines[0], "  [x] one two three");
  EXPECT_EQ(lines.back(), "    ww four");
  EXPECT_EQ(valid_utf8("a\xed\xa0\x80z"), "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz");  // a surrogate
  // Above U+10FFFF: four bytes that begin no character.
  EXPECT_EQ(valid_utf8("\xf4\x90\x80\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(printable("a\\b"), "a\\\\b");
  EXPECT_EQ(printable_in_part(std::string(20, 'q'), 20), std::string(20, 'q'));
  EXPECT_EQ(printable_in_part(std::string(21, 'q'), 20), std::string(12, 'q') + "... (21 bytes)");
}

}  // namespace
