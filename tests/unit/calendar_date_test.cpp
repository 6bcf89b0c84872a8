// Memo dates in the real calendar: which date fields name a day, and the
// day after.

#include "export/calendar_date.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
  const char* date_field;
  bool valid;
  CalendarDay day;  // when valid
};

TEST(CalendarDate, DateFieldsThatNameARealDay) {
  const DateCase cases[] = {
      {"010125", true, {2025, 1, 1}},
      {"311225", true, {2025, 12, 31}},
      {"310125", true, {2025, 1, 31}},
      {"300425", true, {2025, 4, 30}},
      {"290224", true, {2024, 2, 29}},
      {"290200", true, {2000, 2, 29}},
      {"290296", true, {1996, 2, 29}},
      {"280225", true, {2025, 2, 28}},
      {"010149", true, {2049, 1, 1}},
      {"010150", true, {1950, 1, 1}},
      {"311299", true, {1999, 12, 31}},
      {"150626", true, {2026, 6, 15}},
      // Valid rows of a longer line: only the date field counts.
      {"010125Rinnovo", true, {2025, 1, 1}},
      {"311125", false, {}},  // 30 days in November
      {"310425", false, {}},  // 30 days in April
      {"290225", false, {}},  // 2025 is no leap year
      {"290250", false, {}},  // nor is 1950
      {"300224", false, {}},
      {"320125", false, {}},
      {"011325", false, {}},  // month 13
      {"010025", false, {}},  // month 0
      {"000125", false, {}},  // day 0
      {"31a225", false, {}},
      {"  0125", false, {}},
      {"01 125", false, {}},
      {"0101-5", false, {}},
      {"+10125", false, {}},
      {"0101", false, {}},
      {"", false, {}},
      {"01012", false, {}},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.date_field);
    CalendarDay day = {0, 0, 0};
    ASSERT_EQ(read_calendar_day(c.date_field, day), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(day.year, c.day.year);
    EXPECT_EQ(day.month, c.day.month);
    EXPECT_EQ(day.day, c.day.day);
  }
}

TEST(CalendarDate, TheDayAfter) {
  const CalendarDay cases[][2] = {
      {{2025, 6, 15}, {2025, 6, 16}}, {{2025, 1, 31}, {2025, 2, 1}},
      {{2024, 2, 28}, {2024, 2, 29}}, {{2024, 2, 29}, {2024, 3, 1}},
      {{2025, 2, 28}, {2025, 3, 1}},  {{2025, 4, 30}, {2025, 5, 1}},
      {{2025, 12, 31}, {2026, 1, 1}}, {{2049, 12, 31}, {2050, 1, 1}},
  };
  for (const auto& c : cases) {
    CalendarDay next = next_calendar_day(c[0]);
    SCOPED_TRACE(testing::Message() << c[0].year << '-' << c[0].month << '-' << c[0].day);
    EXPECT_EQ(next.year, c[1].year);
    EXPECT_EQ(next.month, c[1].month);
    EXPECT_EQ(next.day, c[1].day);
  }
}

}  // namespace
