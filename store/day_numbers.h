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

// The day number of a date text of up to 6 characters, day month year; a
// two-digit year below 50 is in the 2000s. Not one of the helpers' areas.
int16_t record_day_number(const char* date_text);
