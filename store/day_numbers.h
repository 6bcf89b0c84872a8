#pragma once
// Day numbers: days counted from 1 January 1980 (day 1) in a calendar of
// 365-day years and 30.5-day months, in 16-bit signed arithmetic.

#include <cstdint>

#include "store/memo_record.h"

// A two-digit record year below this is in the 2000s, from it on in the
// 1900s.
constexpr int16_t CENTURY_WINDOW = 50;

struct Date {
  int16_t day;
  int16_t month;
  int16_t year_since_1900;
};

// The date as read_today last stored it.
extern Date today_date;

// Stores the local date in today_date.
void read_today();

// The day number of today_date.
int16_t today_day_number();

// Defined here, as the daily check reads one for every line.
namespace day_number_detail {

constexpr int16_t DAYS_PER_YEAR = 365;
constexpr int16_t BASE_YEAR = 80;

inline int16_t day_number(int16_t day, int16_t month, int16_t year_since_1900) {
  auto months_before = static_cast<int16_t>(month - 1);
  // d + (m - 1) x 30.5 truncated toward zero, in whole numbers: every value
  // met is a multiple of 0.5, so (2d + 61 (m - 1)) / 2 is the same.
  auto days_in_year = static_cast<int16_t>((2 * day + 61 * months_before) / 2);
  auto years = static_cast<int16_t>((year_since_1900 - BASE_YEAR) * DAYS_PER_YEAR);
  // The sum wraps in 16 bits.
  return static_cast<int16_t>(static_cast<uint16_t>(years) + static_cast<uint16_t>(days_in_year));
}

}  // namespace day_number_detail

// The day number of the date of a line of length bytes: day, month and
// year each as field_digits reads it. A two-digit year below
// CENTURY_WINDOW is in the 2000s.
inline int16_t record_day_number(const char* line, int16_t length) {
  int16_t day = field_digits(line, length, DAY_FIELD);
  int16_t month = field_digits(line, length, MONTH_FIELD);
  int16_t year = field_digits(line, length, YEAR_FIELD);
  if (year < CENTURY_WINDOW) year = static_cast<int16_t>(year + 100);
  return day_number_detail::day_number(day, month, year);
}
