// The record's readings, a line as shown, and the one record builder.

#include "store/memo_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/support/memo_records.h"

namespace {

TEST(MemoRecord, DigitsValueAndDecimalValue) {
  // "\2121" is code page 437's e grave (octal 212), then "1".
  const struct {
    const char* text;
    int16_t digits;
    int16_t decimal;
  } cases[] = {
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

// A record is passed over when its days exceed the bound of its notice:
// for every one of the 2^24 notice fields the bound is never below what the
// notice can let through (its reading, at most 999), and equals the reading
// of every notice written with its blanks first.
TEST(MemoRecord, ANoticeBoundNeverLetsADueMemoPass) {
  std::string record = memo_record("150624", "Bollo auto", "  5");
  char* notice = record.data() + NOTICE_START - 1;
  int plain = 0;
  for (uint32_t field = 0; field < (1u << 24); ++field) {
    notice[0] = static_cast<char>(field & 0xFF);
    notice[1] = static_cast<char>((field >> 8) & 0xFF);
    notice[2] = static_cast<char>(field >> 16);
    int32_t bound;
    if (!notice_bound(record.data(), bound)) continue;
    ++plain;
    const int32_t reading = field_number(record.data(), RECORD_WIDTH, NOTICE_FIELD);
    ASSERT_GE(bound, reading < LARGEST_NOTICE ? reading : LARGEST_NOTICE)
        << ::testing::PrintToString(record.substr(NOTICE_START - 1, 3));
    ASSERT_LE(bound, LARGEST_NOTICE);
  }
  // Ten digits or ten bytes 0x20-0x29 in each place.
  EXPECT_EQ(plain, 20 * 20 * 20);
  for (int days = 0; days <= LARGEST_NOTICE; ++days) {
    char text[8];
    std::snprintf(text, sizeof text, "%3d", days);
    std::memcpy(notice, text, 3);
    int32_t bound = -1;
    EXPECT_TRUE(notice_bound(record.data(), bound)) << text;
    EXPECT_EQ(bound, days) << text;
  }
}

TEST(MemoRecord, AShownLineHasEveryNulAsABlankAndItsLineEnd) {
  const struct {
    std::string text;
    bool ends_line;
    std::string shown;
  } cases[] = {
      {"150624Bollo", true, "150624Bollo\n"},
      {std::string("150624Gas\0luce", 14), true, "150624Gas luce\n"},
      {std::string("150624Gas\0luce\0acqua", 20), true, "150624Gas luce acqua\n"},
      {std::string(2, '\0') + "0624Tari" + std::string(2, '\0'), true, "  0624Tari  \n"},
      {std::string("\0", 1), false, " "},
      {std::string("1506\0\0\0", 7), false, "1506   "},
      {"", true, "\n"},
      {"", false, ""},
  };
  for (const auto& c : cases) {
    MemoLine line = {c.text.data(), static_cast<int16_t>(c.text.size()), c.ends_line,
                     c.text.find('\0') != std::string::npos};
    char shown[LINE_BUFFER_SIZE];
    int16_t length = shown_memo_line(shown, line);
    EXPECT_EQ(std::string(shown, static_cast<std::size_t>(length)), c.shown)
        << testing::PrintToString(c.text);
    EXPECT_EQ(shown[length], '\0');
  }
}

TEST(MemoRecord, ABuiltRecordHasEveryFieldInItsColumns) {
  const struct {
    const char* why;
    const char* date;
    const char* description;
    const char* notice;
    std::string record;
  } cases[] = {
      {"fields padded", "010727", "Prova", "15", memo_record("010727", "Prova", "15")},
      {"fields typed justified", "010727", "Prova                              ", "  7",
       memo_record("010727", "Prova", "7")},
      {"empty fields", "010727", "", "", memo_record("010727", "", "")},
      {"a description cut at 35", "010727", "1234567890123456789012345678901234567", "",
       memo_record("010727", "12345678901234567890123456789012345", "")},
      {"a notice cut at 3", "010727", "x", "1234", memo_record("010727", "x", "123")},
      {"control bytes dropped", "010727", "Tab\there\x1b[2J", "\a5",
       memo_record("010727", "Tabhere[2J", "5")},
      // 0x1F (Ctrl-_) and 0x7F are the edges; the blank after them is text.
      {"every control byte dropped", "010727",
       "a\x1f"
       "b\x7f"
       "c\x01 d",
       "\x1f"
       "5",
       memo_record("010727", "abc d", "5")},
      {"code page 437 kept", "010727", "Caff\x8A", "-9", memo_record("010727", "Caff\x8A", "-9")},
  };
  for (const auto& c : cases) {
    char record[LINE_BUFFER_SIZE];
    int16_t length = build_memo_record(record, c.date, c.description, c.notice);
    EXPECT_EQ(std::string(record, static_cast<std::size_t>(length)), c.record + "\n") << c.why;
    EXPECT_EQ(length, RECORD_WIDTH + 1) << c.why;
  }
}

}  // namespace
