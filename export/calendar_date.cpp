/*
 * Turns a six-digit date text into a day that exists and steps to the following day, both relying
 * on the same month lengths.
 */
#include "export/calendar_date.h"

#include "store/day_numbers.h"
#include "store/memo_record.h"

namespace {

constexpr int16_t MONTHS_PER_YEAR = 12;

bool is_leap_year(int16_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int16_t days_in_month(int16_t year, int16_t month) {
  constexpr int16_t DAYS[MONTHS_PER_YEAR] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  return DAYS[month - 1];
}

}  // namespace

bool read_calendar_day(const char* text, CalendarDay& day) {
  // The terminator is no digit, so a short text stops the loop in time.
  for (int16_t at = 0; at < DATE_WIDTH; ++at)
    if (text[at] < '0' || text[at] > '9') return false;
  int16_t year = field_digits(text, DATE_WIDTH, YEAR_FIELD);
  day.year = static_cast<int16_t>(year + (year < CENTURY_WINDOW ? 2000 : 1900));
  day.month = field_digits(text, DATE_WIDTH, MONTH_FIELD);
  day.day = field_digits(text, DATE_WIDTH, DAY_FIELD);
  // The month is checked first, so that 0 or 13 never reaches the table; day is already filled in
  // even when this gives false.
  return day.month >= 1 && day.month <= MONTHS_PER_YEAR && day.day >= 1 &&
         day.day <= days_in_month(day.year, day.month);
}

CalendarDay next_calendar_day(CalendarDay day) {
  // 28 February 2023 fails this test and becomes 1 March; in 2024 it becomes the 29th.
  if (day.day < days_in_month(day.year, day.month)) {
    ++day.day;
  } else if (day.month < MONTHS_PER_YEAR) {
    day = {day.year, static_cast<int16_t>(day.month + 1), 1};
  } else {
    day = {static_cast<int16_t>(day.year + 1), 1, 1};
  }
  return day;
}
