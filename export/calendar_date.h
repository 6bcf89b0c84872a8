#pragma once
// Memo dates in the real (Gregorian) calendar, for readers outside the
// system that know nothing of its 30.5-day months: a date field either
// names a day that exists or it is no date at all.

#include <cstdint>

struct CalendarDay {
  int16_t year;  // four digits
  int16_t month;
  int16_t day;
};

// Reads the first DATE_WIDTH characters of text as day, month and
// two-digit year, the year in the day numbers' century window. False unless
// all six are digits and name a day that exists: month 1-12, a day the
// month has (29 February only in a leap year).
bool read_calendar_day(const char* text, CalendarDay& day);

// The day after day.
CalendarDay next_calendar_day(CalendarDay day);
