// iCalendar text values and folded content lines.

#include "export/ics_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string value_of(const std::string& cp437, std::size_t size = 256) {
  char out[256];
  std::size_t length = write_text_value(cp437.data(), cp437.size(), out, size);
  return std::string(out, length);
}

std::string folded(const std::string& line) {
  char out[1024];
  return std::string(out, fold_content_line(line.data(), line.size(), out, sizeof out));
}

TEST(IcsText, ValuesAreEscapedUtf8) {
  struct Case {
    std::string cp437;
    const char* value;
  };
  const Case cases[] = {
      {"Rinnovo auto", "Rinnovo auto"},
      {"a;b,c\\d", "a\\;b\\,c\\\\d"},
      {"riga\nnuova", "riga\\nnuova"},
      {"caff\x8A", "caff\u00E8"},
      {"\xC4\xB4\xC3", "\u2500\u2524\u251C"},
      {"\xE1\xFF", "\u00DF\u00A0"},
      // Control bytes are shown, not obeyed: no escape sequence, no CR or
      // tab reaches a calendar.
      {"\x1B[2J", "\u2190[2J"},
      {"a\rb\tc\x07", "a\u266Ab\u25CBc\u2022"},
      {std::string("x\0y", 3), "x y"},
      {"\x7F", "\u2302"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(value_of(c.cp437), c.value);
  }
}

TEST(IcsText, AValueStopsBeforeACharacterThatDoesNotFit) {
  EXPECT_EQ(value_of("\x8A\x8A", 3), "\u00E8");
  EXPECT_EQ(value_of("a;", 2), "a");
  EXPECT_EQ(value_of("\xC4", 2), "");
  // The longest description fits the room the header promises.
  const std::string widest(35, '\xC4');
  EXPECT_EQ(value_of(widest, text_value_size(widest.size())).size(), 3 * widest.size());
}

TEST(IcsText, ShortLinesAreNotFolded) {
  EXPECT_EQ(folded(""), "\r\n");
  EXPECT_EQ(folded("VERSION:2.0"), "VERSION:2.0\r\n");
  const std::string full(CONTENT_LINE_OCTETS, 'a');
  EXPECT_EQ(folded(full), full + "\r\n");
}

TEST(IcsText, LongLinesAreFoldedBetweenCharacters) {
  const std::string a74(74, 'a');
  struct Case {
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {a74 + "bc", a74 + "b\r\n c\r\n"},
      // A two-byte character that would end on octet 76 moves on whole.
      {a74 + "\u00E8", a74 + "\r\n \u00E8\r\n"},
      {a74.substr(1) + "\u00E8", a74.substr(1) + "\u00E8\r\n"},
      {a74 + "a" + a74 + "b", a74 + "a\r\n " + a74 + "\r\n b\r\n"},
      {a74.substr(1) + "\u2500", a74.substr(1) + "\r\n \u2500\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.size());
    EXPECT_EQ(folded(c.line), c.expected);
  }
}

// Every folded line: at most 75 octets, no character cut, and unfolding
// gives the line back. Lines of every length up to three folds, of one-,
// two- and three-byte characters, and of the three in turn.
TEST(IcsText, FoldingKeepsEveryLineShortAndEveryCharacterWhole) {
  const std::vector<std::vector<std::string>> patterns = {
      {"a"}, {"\u00E8"}, {"\u2500"}, {"a", "\u00E8", "\u2500"}, {"\u2500", "\u2500", "a"}};
  for (const auto& pattern : patterns) {
    std::string line;
    for (std::size_t count = 0; count < 120; ++count) {
      SCOPED_TRACE(testing::Message() << "line " << line);
      std::string out = folded(line);
      ASSERT_GE(out.size(), 2u);
      ASSERT_EQ(out.substr(out.size() - 2), "\r\n");
      std::string unfolded;
      std::size_t start = 0;
      std::size_t physical_lines = 0;
      while (start < out.size()) {
        std::size_t end = out.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string physical = out.substr(start, end - start);
        EXPECT_LE(physical.size(), CONTENT_LINE_OCTETS);
        if (start > 0) {
          ASSERT_FALSE(physical.empty());
          EXPECT_EQ(physical[0], ' ');
          physical.erase(0, 1);
        }
        if (!physical.empty()) {
          EXPECT_NE(static_cast<unsigned char>(physical[0]) & 0xC0, 0x80) << "a character cut";
        }
        unfolded += physical;
        start = end + 2;
        ++physical_lines;
      }
      EXPECT_EQ(unfolded, line);
      EXPECT_LE(out.size(), folded_line_size(line.size()));
      // A line of one-octet characters fills every line but the last.
      if (pattern.size() == 1 && pattern[0].size() == 1) {
        std::size_t expected =
            line.size() <= CONTENT_LINE_OCTETS
                ? 1
                : 2 + (line.size() - CONTENT_LINE_OCTETS - 1) / (CONTENT_LINE_OCTETS - 1);
        EXPECT_EQ(physical_lines, expected);
      }
      line += pattern[count % pattern.size()];
    }
  }
}

}  // namespace
