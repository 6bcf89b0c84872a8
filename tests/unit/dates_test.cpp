// Memo dates in the real calendar. The days and dates in these tables were
// worked out on a calendar, not by the code.

#include "store/dates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_clock.h"

namespace {

int32_t days_left(const char* date_field, int16_t day, int16_t month, int16_t year) {
  set_fake_date(day, month, year);
  read_today();
  return record_day_number(date_field, static_cast<int16_t>(std::strlen(date_field))) -
         today_day_number();
}

TEST(Dates, DaysLeftAreRealCalendarDays) {
  const struct {
    const char* why;
    int16_t day, month, year;  // today
    const char* date_field;
    int32_t days_left;
  } cases[] = {
      {"28 days in February 2025", 28, 2, 2025, "010325", 1},
      {"29 in February 2024", 28, 2, 2024, "010324", 2},
      {"29 in February 2000", 28, 2, 2000, "010300", 2},
      {"30 days in April", 30, 4, 2025, "010525", 1},
      {"31 days in January", 31, 1, 2025, "010225", 1},
      {"31/12 to 01/01", 31, 12, 2025, "010126", 1},
      {"a common year", 1, 1, 2025, "010126", 365},
      {"a leap year", 1, 1, 2024, "010125", 366},
      {"a date past", 15, 6, 2024, "010624", -14},
      {"dated today", 15, 6, 2024, "150624", 0},
      {"49 is 2049", 31, 12, 2049, "311249", 0},
      {"50 is 1950", 31, 12, 2049, "010150", -36524},
      {"today past 2069", 1, 1, 2070, "010149", -7670},
      // A day past its month's end is the month's last day.
      {"31/02 is 28 February", 28, 2, 2025, "310225", 0},
      {"31/02 of a leap year is 29 February", 28, 2, 2024, "310224", 1},
      {"29/02 of a common year is 28 February", 28, 2, 2025, "290225", 0},
      {"29/02/00 is 29 February", 28, 2, 2000, "290200", 1},
      {"31/04 is 30 April", 29, 4, 2025, "310425", 1},
      {"99/12 is 31 December", 30, 12, 2025, "991225", 1},
      {"32/01 is 31 January", 31, 1, 2025, "320125", 0},
      // Any other date that does not exist rolls over.
      {"day 0 is the month's eve", 31, 5, 2025, "000625", 0},
      {"month 13 is January next", 1, 1, 2026, "011325", 0},
      {"month 0 is December before", 15, 12, 2023, "150024", 0},
      {"00/00/00 is 30 November 1999", 1, 12, 1999, "000000", -1},
      {"99/99/99 is 7 June 2007", 7, 6, 2007, "999999", 0},
      // Each part is its leading digits: letters and blanks end it.
      {"letters read as 0", 31, 5, 2025, "ab0625", 0},
      {"a digit and a letter", 1, 12, 2024, "1x1224", 0},
      {"a blank day", 30, 11, 2024, "  1224", 0},
      {"nothing at all", 1, 12, 1999, "", -1},
      {"a short field", 15, 6, 2024, "1506", -8766},
  };
  for (const auto& c : cases)
    EXPECT_EQ(days_left(c.date_field, c.day, c.month, c.year), c.days_left) << c.why;
  set_fake_date(15, 6, 2024);
}

// A whole record's date of six digits is read from one word: every one of
// them, and every byte next to the digits in each place (which sends the
// record field by field), gives the day its fields give.
TEST(Dates, ARecordsDateGivesTheDayItsFieldsGive) {
  std::string record = std::string(DATE_WIDTH, '0') + std::string(DESCRIPTION_WIDTH, 'x') + "  5";
  for (int date = 0; date < 1000000; ++date) {
    for (int at = DATE_WIDTH - 1, rest = date; at >= 0; --at, rest /= 10)
      record[static_cast<std::size_t>(at)] = static_cast<char>('0' + rest % 10);
    ASSERT_EQ(record_day_number(record.data(), RECORD_WIDTH),
              record_day_number_by_fields(record.data(), RECORD_WIDTH))
        << record.substr(0, DATE_WIDTH);
  }
  const char others[] = {'/',    ':',    '?',    ' ',    '\0',   '\t',   '\x29',       '\x40',
                         '\x9A', '\xB0', '\xB9', '\xF9', '\xFA', '\xFF', '\x36' + 0x40};
  for (const char* date : {"150624", "311299", "000000", "991399"}) {
    for (int at = 0; at < DATE_WIDTH; ++at) {
      for (char other : others) {
        std::string text = date + record.substr(DATE_WIDTH);
        text[static_cast<std::size_t>(at)] = other;
        EXPECT_EQ(record_day_number(text.data(), RECORD_WIDTH),
                  record_day_number_by_fields(text.data(), RECORD_WIDTH))
            << ::testing::PrintToString(text.substr(0, DATE_WIDTH));
      }
    }
  }
}

TEST(Dates, DayNumbersRunOnDayByDayAndBack) {
  EXPECT_EQ(day_number(1980, 1, 1), 1);
  // Every day of two centuries and more is one more than the day before,
  // and its day number leads back to it.
  CalendarDay day = {1899, 12, 31};
  for (int32_t number = day_number(1900, 1, 1); number <= day_number(2100, 12, 31); ++number) {
    CalendarDay next = calendar_day_of(number);
    SCOPED_TRACE(testing::Message() << next.day << "/" << next.month << "/" << next.year);
    ASSERT_EQ(day_number(next.year, next.month, next.day), number);
    ASSERT_TRUE(next.day == day.day + 1 || (next.day == 1 && (next.month == day.month + 1 ||
                                                              (next.month == 1 && day.month == 12 &&
                                                               next.year == day.year + 1))));
    ASSERT_LE(next.day, days_in_month(next.year, next.month));
    day = next;
  }
}

TEST(Dates, TodayIsTheLocalDate) {
  set_fake_date(9, 10, 2069);
  read_today();
  EXPECT_EQ(today_date.day, 9);
  EXPECT_EQ(today_date.month, 10);
  EXPECT_EQ(today_date.year_since_1900, 169);
  set_fake_date(15, 6, 2024);
}

// The one reader of a date typed in memo entry and given to --add.
TEST(Dates, OnlySixDigitsOfARealDayAreATypedDate) {
  const struct {
    const char* typed;
    bool real;
    CalendarDay day;  // when real
  } cases[] = {
      {"010125", true, {2025, 1, 1}},
      {"311225", true, {2025, 12, 31}},
      {"310125", true, {2025, 1, 31}},
      {"300425", true, {2025, 4, 30}},
      {"290224", true, {2024, 2, 29}},
      {"290200", true, {2000, 2, 29}},
      {"280225", true, {2025, 2, 28}},
      {"010149", true, {2049, 1, 1}},
      {"010150", true, {1950, 1, 1}},
      {"311299", true, {1999, 12, 31}},
      // A day past the month's end is refused: the user types the last day.
      {"311125", false, {}},  // 30 days in November
      {"310425", false, {}},  // 30 days in April
      {"310225", false, {}},
      {"290225", false, {}},  // 2025 is no leap year
      {"290250", false, {}},  // nor is 1950
      {"320125", false, {}},
      {"011325", false, {}},  // month 13
      {"010025", false, {}},  // month 0
      {"000125", false, {}},  // day 0
      {"000000", false, {}},
      {"999999", false, {}},
      {"ab0625", false, {}},
      {"  0125", false, {}},
      {"0101-5", false, {}},
      {"+10125", false, {}},
      {"01012", false, {}},
      // Six characters, no more: "0101301" is not 1 January 2030.
      {"0101301", false, {}},
      {"010125Rinnovo", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    CalendarDay day = {0, 0, 0};
    ASSERT_EQ(read_typed_date(c.typed, day), c.real);
    if (!c.real) continue;
    EXPECT_EQ(day.year, c.day.year);
    EXPECT_EQ(day.month, c.day.month);
    EXPECT_EQ(day.day, c.day.day);
  }
}

// The day the calendar export gives a record: the check's count, for a
// date field of six digits with a month 01-12 and a day from 01.
TEST(Dates, ARecordsCalendarDayIsTheDayItIsCountedOn) {
  const struct {
    const char* line;
    bool exported;
    CalendarDay day;  // when exported
  } cases[] = {
      {"150624", true, {2024, 6, 15}},
      {"010125Rinnovo", true, {2025, 1, 1}},
      {"310624", true, {2024, 6, 30}},
      {"310227", true, {2027, 2, 28}},
      {"310228", true, {2028, 2, 29}},
      {"290229", true, {2029, 2, 28}},
      {"991299", true, {1999, 12, 31}},
      {"000624", false, {}},
      {"011324", false, {}},
      {"010024", false, {}},
      {"ab0624", false, {}},
      {" 10624", false, {}},
      {"01062", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    CalendarDay day = {0, 0, 0};
    ASSERT_EQ(record_calendar_day(c.line, static_cast<int16_t>(std::strlen(c.line)), day),
              c.exported);
    if (!c.exported) continue;
    EXPECT_EQ(day.year, c.day.year);
    EXPECT_EQ(day.month, c.day.month);
    EXPECT_EQ(day.day, c.day.day);
  }
}

TEST(Dates, TheDayAfter) {
  const CalendarDay cases[][2] = {
      {{2025, 6, 15}, {2025, 6, 16}}, {{2025, 1, 31}, {2025, 2, 1}},
      {{2024, 2, 28}, {2024, 2, 29}}, {{2024, 2, 29}, {2024, 3, 1}},
      {{2025, 2, 28}, {2025, 3, 1}},  {{2025, 4, 30}, {2025, 5, 1}},
      {{2025, 12, 31}, {2026, 1, 1}}, {{2049, 12, 31}, {2050, 1, 1}},
  };
  for (const auto& c : cases) {
    CalendarDay next = calendar_day_of(day_number(c[0].year, c[0].month, c[0].day) + 1);
    SCOPED_TRACE(testing::Message() << c[0].year << '-' << c[0].month << '-' << c[0].day);
    EXPECT_EQ(next.year, c[1].year);
    EXPECT_EQ(next.month, c[1].month);
    EXPECT_EQ(next.day, c[1].day);
  }
}

std::string moved(int16_t (*move)(const char*, int16_t, char*), const std::string& field) {
  char date[DATE_WIDTH + 1];
  int16_t length = move(field.data(), static_cast<int16_t>(field.size()), date);
  return std::string(date, static_cast<std::size_t>(length));
}

TEST(Dates, AMoveKeepsTheDayAsWritten) {
  const struct {
    const char* why;
    std::string date_field;
    std::string year_ahead;
    std::string month_ahead;
  } cases[] = {
      {"an ordinary day", "150624", "150625", "150724"},
      {"31 January", "310124", "310125", "310224"},
      {"31 February", "310224", "310225", "310324"},
      {"29 February", "290224", "290225", "290324"},
      {"31 March", "310325", "310326", "310425"},
      {"31 December", "311224", "311225", "310125"},
      {"30 November", "301124", "301125", "301224"},
      {"99 is followed by 00", "311299", "311200", "310100"},
      {"49 by 50", "010149", "010150", "010249"},
      {"month 13 and more go to January next", "311399", "311300", "310100"},
      {"month 00 goes to January", "310024", "310025", "310124"},
      {"a day past any month's end", "990225", "990226", "990325"},
      {"a blank year is 00", "3101  ", "310101", "3102  "},
      {"a blank month stays no month", "31  24", "31  25", "310124"},
      {"a day of letters", "ab0624", "ab0625", "ab0724"},
      // " 5" reads as 5 for the move, as 0 (2000) for the day count.
      {"a NUL reads as a blank",
       std::string("3101\0"
                   "5",
                   6),
       "310106",
       std::string("3102\0"
                   "5",
                   6)},
      {"a short field", "31", "3101", "3101"},
      {"a negative year", "0101-5", "0101-4", "0102-5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(moved(move_year_ahead, c.date_field), c.year_ahead) << c.why;
    EXPECT_EQ(moved(move_month_ahead, c.date_field), c.month_ahead) << c.why;
  }
}

TEST(Dates, NextYearTextFollowsTheYearField) {
  const std::pair<const char*, const char*> cases[] = {
      {"010199", "00"}, {"010100", "01"}, {"010108", "09"}, {"010109", "10"}, {"010198", "99"},
      {"0101  ", "01"}, {"0101ab", "01"}, {"0101-5", "-4"}, {"0101", "01"},
  };
  for (const auto& [record, year] : cases) EXPECT_STREQ(next_year_text(record), year) << record;
}

}  // namespace
