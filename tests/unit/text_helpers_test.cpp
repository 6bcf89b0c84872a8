#include <gtest/gtest.h>

#include <string>

#include "shell/text_helpers.h"
#include "tests/support/memo_records.h"

namespace {

struct MidCase {
  const char* text;
  int16_t start;
  int16_t count;
  const char* expected;
};

TEST(TextHelpers, MidPartCutsByPositionAndStopsAtTheEnd) {
  const MidCase cases[] = {
      {"150624Scadenza", 3, 2, "06"},         // inside the text
      {"150624Scadenza", 7, 40, "Scadenza"},  // up to its end
      {"150624", 7, 35, ""},                  // start beyond the end
      {"150624", 3, 0, ""},                   // count 0
      {"150624", 3, -4, ""},                  // negative count
      {"150624", 0, 2, "15"},                 // a start below 1 never reads before the text
      {"150624", -300, 2, "15"},              // nor one far below
      {"", 1, 5, ""},                         // empty text
  };
  for (const auto& c : cases)
    EXPECT_STREQ(mid_part(c.text, c.start, c.count), c.expected)
        << c.text << " " << c.start << " " << c.count;
}

TEST(TextHelpers, MidPartOfAFullRecordTakesItsNewlineLast) {
  std::string record = memo_record("150624", std::string(DESCRIPTION_WIDTH, 'd'), "7") + "\n";
  ASSERT_EQ(record.size(), 45u);
  std::string rest = mid_part(record.c_str(), 7, 40);
  EXPECT_EQ(rest.size(), 39u);
  EXPECT_EQ(rest.back(), '\n');
}

TEST(TextHelpers, RequestsLargerThanTheAreasAreCut) {
  std::string long_text(1000, 'x');
  EXPECT_EQ(std::string(mid_part(long_text.c_str(), 1, 32767)).size(), size_t(MID_AREA_SIZE - 1));
  EXPECT_EQ(std::string(left_part(long_text.c_str(), 32767)).size(), size_t(LEFT_AREA_SIZE - 1));
  EXPECT_EQ(std::string(repeat_char(32767, ' ')).size(), size_t(REPEAT_AREA_SIZE - 1));
}

TEST(TextHelpers, LeftPartAndRepeatChar) {
  EXPECT_STREQ(left_part("150624", 2), "15");
  EXPECT_STREQ(left_part("150624", 0), "");
  EXPECT_STREQ(left_part("150624", -1), "");
  EXPECT_STREQ(left_part("15", 6), "15");
  EXPECT_STREQ(repeat_char(3, ' '), "   ");
  EXPECT_STREQ(repeat_char(0, ' '), "");
  EXPECT_STREQ(repeat_char(-2, ' '), "");
}

TEST(TextHelpers, EachResultAreaIsItsOwn) {
  const char* mid = mid_part("abcdef", 2, 3);
  const char* left = left_part("uvwxyz", 2);
  const char* blanks = repeat_char(4, '-');
  EXPECT_STREQ(mid, "bcd");
  EXPECT_STREQ(left, "uv");
  EXPECT_STREQ(blanks, "----");
}

struct ValueCase {
  const char* text;
  int16_t digits;
  int16_t decimal;
};

TEST(TextHelpers, DigitsValueAndDecimalValue) {
  // "\2121" is code page 437's e grave (octal 212), then "1".
  const ValueCase cases[] = {
      {"", 0, 0},           {"08", 8, 8},    {"12ab", 12, 12},
      {" 7", 0, 7},         {"  7", 0, 7},   {"   ", 0, 0},
      {"-5", 0, -5},        {" -5", 0, -5},  {"+3", 0, 3},
      {"\t9", 0, 9},        {"a12", 0, 0},   {"\n", 0, 0},
      {"\2121", 0, 0},      {"65536", 0, 0}, {"40000", -25536, -25536},
      {"-40000", 0, 25536},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digits_value(c.text), c.digits) << '"' << c.text << '"';
    EXPECT_EQ(decimal_value(c.text), c.decimal) << '"' << c.text << '"';
  }
}

}  // namespace
