/*
 * Checks the text helpers at their limits: an over-long fill is cut, a count of zero or less gives
 * empty text, and one table runs each text through both number readers.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/text_helpers.h"
#include "tests/support/memo_records.h"

namespace {

TEST(TextHelpers, RequestsLargerThanTheAreasAreCut) {
  std::string long_text(1000, 'x');
  // The last byte of the area is kept for the ending zero.
  EXPECT_EQ(std::string(repeat_char(32767, ' ')).size(), size_t(REPEAT_AREA_SIZE - 1));
}

TEST(TextHelpers, RepeatChar) {
  EXPECT_STREQ(repeat_char(3, ' '), "   ");
  EXPECT_STREQ(repeat_char(0, ' '), "");
  EXPECT_STREQ(repeat_char(-2, ' '), "");
}

// A leading blank, tab or sign makes digits_value 0, while decimal_value passes over it or applies
// it; both stop at the first other character.
struct ValueCase {
  const char* text;
  int16_t digits;
  int16_t decimal;
};

// Results wrap to 16 bits: 40000 - 65536 = -25536, and 65536 leaves 0.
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
