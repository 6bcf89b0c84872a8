#include "store/dates.h"

#include <cstdio>
#include <cstring>

#include "platform/clock.h"

Date today_date = {0, 0, 0};

void read_today() {
  int16_t year = 0;
  read_local_date(today_date.day, today_date.month, year);
  today_date.year_since_1900 = static_cast<int16_t>(year - 1900);
}

int32_t today_day_number() {
  return day_number(today_date.year_since_1900 + 1900, today_date.month, today_date.day);
}

int32_t record_day_number_by_fields(const char* line, int16_t length) {
  int32_t day = field_digits(line, length, DAY_FIELD);
  int32_t month = field_digits(line, length, MONTH_FIELD);
  int32_t year = field_digits(line, length, YEAR_FIELD);
  if (month >= 1 && month <= MONTHS_PER_YEAR) {
    if (day > dates_detail::SHORTEST_MONTH) {
      int32_t last = days_in_month(four_digit_year(year), month);
      if (day > last) day = last;
    }
    return dates_detail::MONTH_STARTS.day_before[year][month - 1] + day;
  }
  return day_number(four_digit_year(year), month, day);
}

namespace {

// Whether the first DATE_WIDTH characters of text are digits with a month
// 1-12 and a day from 1, stored in day (the day not checked against the
// month's length).
bool read_date_digits(const char* text, CalendarDay& day) {
  // The terminator is no digit, so a short text stops the loop in time.
  for (int16_t at = 0; at < DATE_WIDTH; ++at)
    if (text[at] < '0' || text[at] > '9') return false;
  day.year = static_cast<int16_t>(four_digit_year(field_digits(text, DATE_WIDTH, YEAR_FIELD)));
  day.month = field_digits(text, DATE_WIDTH, MONTH_FIELD);
  day.day = field_digits(text, DATE_WIDTH, DAY_FIELD);
  return day.month >= 1 && day.month <= MONTHS_PER_YEAR && day.day >= 1;
}

}  // namespace

bool read_typed_date(const char* text, CalendarDay& day) {
  return std::strlen(text) == static_cast<std::size_t>(DATE_WIDTH) && read_date_digits(text, day) &&
         day.day <= days_in_month(day.year, day.month);
}

bool record_calendar_day(const char* line, int16_t length, CalendarDay& day) {
  if (length < DATE_WIDTH || !read_date_digits(line, day)) return false;
  day = calendar_day_of(record_day_number(line, length));
  return true;
}

CalendarDay calendar_day_of(int32_t day_number) {
  // Days from 1 January of year 1, then whole cycles of 400, 100, 4 and 1
  // years; the last year of a cycle may be its longer one.
  constexpr int32_t YEAR = 365, FOUR_YEARS = 4 * YEAR + 1, CENTURY = 25 * FOUR_YEARS - 1,
                    FOUR_CENTURIES = 4 * CENTURY + 1;
  int32_t days = day_number + dates_detail::DAY_ZERO - 1;
  int32_t year = 1 + days / FOUR_CENTURIES * 400;
  days %= FOUR_CENTURIES;
  int32_t centuries = days / CENTURY < 3 ? days / CENTURY : 3;
  days -= centuries * CENTURY;
  year += centuries * 100 + days / FOUR_YEARS * 4;
  days %= FOUR_YEARS;
  int32_t years = days / YEAR < 3 ? days / YEAR : 3;
  days -= years * YEAR;
  year += years;
  int32_t month = 1;
  while (month < MONTHS_PER_YEAR && days >= days_in_month(year, month))
    days -= days_in_month(year, month++);
  return {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(days + 1)};
}

namespace {

constexpr int NUMBER_TEXT_SIZE = 8;  // "-32768" and its terminator

// value in decimal, a "0" put in front of a single character.
const char* two_character_text(int16_t value, char* text) {
  std::snprintf(text, NUMBER_TEXT_SIZE, value >= 0 && value <= 9 ? "0%d" : "%d", value);
  return text;
}

// The date being moved: its bytes as they are, and the memo's date field
// as it is read, a NUL byte as a blank.
struct MovedDate {
  char* text;  // DATE_WIDTH + 1 bytes
  int16_t length;
  char read[DATE_WIDTH + 1];
  int16_t read_length;
};

MovedDate start_move(const char* line, int16_t length, char* date) {
  MovedDate moved = {date, 0, {}, field_length(DATE_FIELD, length)};
  for (int16_t at = 0; at < moved.read_length; ++at)
    moved.read[at] = line[at] == '\0' ? ' ' : line[at];
  moved.read[moved.read_length] = '\0';
  return moved;
}

// The part of field that lies in the line, bytes as they are.
void add_field(MovedDate& moved, const char* line, RecordField field) {
  int16_t count = field_length(field, moved.read_length);
  std::memcpy(moved.text + moved.length, line + field.start - 1, static_cast<std::size_t>(count));
  moved.length = static_cast<int16_t>(moved.length + count);
}

void add_text(MovedDate& moved, const char* text) {
  auto count = static_cast<int16_t>(std::strlen(text));
  std::memcpy(moved.text + moved.length, text, static_cast<std::size_t>(count));
  moved.length = static_cast<int16_t>(moved.length + count);
}

// The moved date zero-terminated; its length.
int16_t end_move(MovedDate& moved) {
  moved.text[moved.length] = '\0';
  return moved.length;
}

}  // namespace

const char* next_year_text(const char* record) {
  static char number_text[NUMBER_TEXT_SIZE];
  auto length = static_cast<int16_t>(std::strlen(record));
  int16_t year = field_number(record, length, YEAR_FIELD);
  if (year == 99) year = -1;
  year = static_cast<int16_t>(year + 1);
  return two_character_text(year, number_text);
}

int16_t move_year_ahead(const char* line, int16_t length, char* date) {
  MovedDate moved = start_move(line, length, date);
  add_field(moved, line, DAY_FIELD);
  add_field(moved, line, MONTH_FIELD);
  add_text(moved, next_year_text(moved.read));
  return end_move(moved);
}

int16_t move_month_ahead(const char* line, int16_t length, char* date) {
  MovedDate moved = start_move(line, length, date);
  add_field(moved, line, DAY_FIELD);
  int16_t month = field_number(moved.read, moved.read_length, MONTH_FIELD);
  if (month >= MONTHS_PER_YEAR) {
    add_text(moved, "01");
    add_text(moved, next_year_text(moved.read));
  } else {
    char month_text[NUMBER_TEXT_SIZE];
    add_text(moved, two_character_text(static_cast<int16_t>(month + 1), month_text));
    add_field(moved, line, YEAR_FIELD);
  }
  return end_move(moved);
}
