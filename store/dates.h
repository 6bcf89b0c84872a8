#pragma once
// Memo dates in the real (Gregorian) calendar, the one home of the date
// arithmetic: today's date, day numbers, month lengths, the real-date test,
// the two moves of the daily check and the days of the calendar export.
//
// A record's date field is read as the leading digits of its day, month and
// two-digit year, two characters each; a two-digit year below
// CENTURY_WINDOW is in the 2000s, from it on in the 1900s. A day past the
// end of its month (01-12) counts as the month's last day (31/02/27 is 28
// February 2027), so a month-end memo moved a month at a time stays due at
// each month's end. Any other date that does not exist rolls over as mktime
// rolls it (day 0 is the last day of the month before, month 0 is December
// of the year before, month 13 January of the year after), so every line of
// a file has a day. Reading never changes a record's text.

#include <cstdint>

#include "store/memo_record.h"

constexpr int16_t CENTURY_WINDOW = 50;
constexpr int32_t MONTHS_PER_YEAR = 12;

struct Date {
  int16_t day;
  int16_t month;
  int16_t year_since_1900;
};

// The date as read_today last stored it.
extern Date today_date;

// Stores the local date in today_date.
void read_today();

// The Gregorian rule: every fourth year, but of the centuries only every
// fourth.
constexpr bool is_leap_year(int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The days of month (1-12) in year.
constexpr int32_t days_in_month(int32_t year, int32_t month) {
  constexpr int32_t COMMON_YEAR_DAYS[MONTHS_PER_YEAR] = {31, 28, 31, 30, 31, 30,
                                                         31, 31, 30, 31, 30, 31};
  return COMMON_YEAR_DAYS[month - 1] + (month == 2 && is_leap_year(year) ? 1 : 0);
}

namespace dates_detail {

// The days from 1 January of year 1 to the first of month (1-12) of year,
// year 1 or later.
constexpr int32_t days_before(int32_t year, int32_t month) {
  int32_t years = year - 1;
  int32_t days = years * 365 + years / 4 - years / 100 + years / 400;
  for (int32_t before = 1; before < month; ++before) days += days_in_month(year, before);
  return days;
}

// Day numbers count from 1 January 1980, day 1.
constexpr int32_t DAY_ZERO = days_before(1980, 1);

}  // namespace dates_detail

// The day number of day, month and four-digit year (from year 1 on, after
// carrying the month), counted in real days: a month outside 1-12 carries
// into the year and a day outside its month into the next or last month,
// as mktime normalises them.
constexpr int32_t day_number(int32_t year, int32_t month, int32_t day) {
  int32_t months = month - 1;
  int32_t carried = (months >= 0 ? months : months - (MONTHS_PER_YEAR - 1)) / MONTHS_PER_YEAR;
  months -= carried * MONTHS_PER_YEAR;
  return dates_detail::days_before(year + carried, months + 1) - dates_detail::DAY_ZERO + day;
}

// The day number of today_date.
int32_t today_day_number();

// The four-digit year of a two-digit one, by the century window.
constexpr int32_t four_digit_year(int32_t two_digits) {
  return two_digits + (two_digits < CENTURY_WINDOW ? 2000 : 1900);
}

namespace dates_detail {

constexpr int32_t TWO_DIGIT_YEARS = 100;

// The day before the first of each month of each two-digit year, and last
// the year's last day: a record's day number is a look-up and an addition,
// its month's length the distance to the next entry (bench/README.md).
struct MonthStarts {
  int32_t day_before[TWO_DIGIT_YEARS][MONTHS_PER_YEAR + 1];
};

constexpr MonthStarts make_month_starts() {
  MonthStarts starts = {};
  for (int32_t year = 0; year < TWO_DIGIT_YEARS; ++year)
    for (int32_t month = 1; month <= MONTHS_PER_YEAR + 1; ++month)
      starts.day_before[year][month - 1] = day_number(four_digit_year(year), month, 0);
  return starts;
}

constexpr MonthStarts MONTH_STARTS = make_month_starts();

// Every month has 28 days: only a later day is looked at.
constexpr int32_t SHORTEST_MONTH = 28;

}  // namespace dates_detail

// For record_day_number: a line whose date field is not six digits of a
// month 1-12, read field by field.
int32_t record_day_number_by_fields(const char* line, int16_t length);

// The day number of the date of a line of length bytes: day, month and
// two-digit year each as field_digits reads them, a day past the end of its
// month (01-12) the month's last day.
[[gnu::always_inline]] inline int32_t record_day_number(const char* line, int16_t length) {
  int32_t day;
  int32_t month;
  int32_t year;
  // Nearly every record: six digits and a month 1-12, one look-up.
  if (date_digits(line, length, day, month, year) &&
      static_cast<uint32_t>(month - 1) < MONTHS_PER_YEAR) {
    // The month's end with no branch: days 29 to 31 come in every file.
    const int32_t* starts = dates_detail::MONTH_STARTS.day_before[year];
    int32_t last = starts[month] - starts[month - 1];
    return starts[month - 1] + (day < last ? day : last);
  }
  return record_day_number_by_fields(line, length);
}

// The days from today (a day number) to the due day of a line of length
// bytes, negative once it has passed: the one count of what is due, for
// every mode that tells it.
inline int32_t days_to_due(const char* line, int16_t length, int32_t today) {
  return record_day_number(line, length) - today;
}

// Whether a memo days_to_due away is due: within its notice, read as
// decimal_value reads it, and never further than LARGEST_NOTICE.
inline bool memo_is_due(const char* line, int16_t length, int32_t days) {
  return days <= LARGEST_NOTICE && days <= field_number(line, length, NOTICE_FIELD);
}

// A day that exists, for readers that know nothing of rolled-over dates
// (memo entry, --add, the calendar export).
struct CalendarDay {
  int16_t year;  // four digits
  int16_t month;
  int16_t day;
};

// The one reader of a typed date (memo entry, --add): true when text is
// exactly DATE_WIDTH digits, day, month and two-digit year, that name a day
// that exists (month 1-12, a day the month has, 29 February only in a leap
// year), stored in day. A day past the month's end is refused: the user
// types the real last day.
bool read_typed_date(const char* text, CalendarDay& day);

// The day a line of length bytes is due on, for the calendar export, as the
// daily check counts it: false unless its date field is six digits with a
// month 01-12 and a day from 01; a day past the month's end is its last day.
bool record_calendar_day(const char* line, int16_t length, CalendarDay& day);

// The day of a day number (of year 1 or later): the way back from
// day_number.
CalendarDay calendar_day_of(int32_t day_number);

// The two-character year that follows the year field of a record: the
// field read as decimal_value reads it, 99 followed by 00.
const char* next_year_text(const char* record);

// The date field of a memo moved a year (the same day and month, the year
// after) or a month ahead (month 12 or more becomes 01 of the year after),
// the year and month changed as text and the day kept as written (31/01 + a
// month is 31/02, counted as the last of February), into date (DATE_WIDTH +
// 1 bytes). line holds the memo's length bytes, its line end not counted;
// the date is built from as much of its date field as it holds, a NUL byte
// read as a blank. Returns the length of the moved date field.
int16_t move_year_ahead(const char* line, int16_t length, char* date);
int16_t move_month_ahead(const char* line, int16_t length, char* date);
