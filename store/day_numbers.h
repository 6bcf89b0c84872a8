#pragma once
// Day numbers: days counted from 1 January 1980 (day 1) in a calendar of
// 365-day years and 30.5-day months, in 16-bit signed arithmetic.

#include <cstdint>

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

inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

inline int16_t digit_value(char c) { return static_cast<int16_t>(c - '0'); }

// digits_value of the two positions at part: its leading digits.
inline int16_t part_value(const char* part) {
  if (!is_digit(part[0])) return 0;
  if (!is_digit(part[1])) return digit_value(part[0]);
  return static_cast<int16_t>(digit_value(part[0]) * 10 + digit_value(part[1]));
}

// Both positions of the part hold a character.
inline bool part_is_whole(const char* part) { return part[0] != '\0' && part[1] != '\0'; }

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

// The day number of a date text of up to 6 characters, day month year; a
// two-digit year below 50 is in the 2000s. Not one of the helpers' areas.
inline int16_t record_day_number(const char* date_text) {
  using namespace day_number_detail;
  // digits_value of left_part and mid_part of the text, read in place: each
  // part is its two positions, cut short where the text ends. A part is
  // read only when the one before it was whole, so nothing past the
  // terminator is touched.
  const char* month_text = date_text + 2;
  const char* year_text = date_text + 4;
  int16_t day = part_value(date_text);
  int16_t month = part_is_whole(date_text) ? part_value(month_text) : 0;
  int16_t year = part_is_whole(date_text) && part_is_whole(month_text) ? part_value(year_text) : 0;
  if (year < CENTURY_WINDOW) year = static_cast<int16_t>(year + 100);
  return day_number(day, month, year);
}
