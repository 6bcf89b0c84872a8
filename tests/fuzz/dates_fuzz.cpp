// Dates of arbitrary date fields, checked against the C library's own
// calendar (timegm normalises a date as mktime does), and the number
// helpers on arbitrary texts, checked against plain models.

#include <cstring>
#include <ctime>
#include <string>

#include "fuzz_support.h"
#include "store/dates.h"
#include "store/memo_record.h"

namespace {

// Takes the next count bytes of the input, zeros once it is used up.
struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t used = 0;

  std::string take(std::size_t count) {
    std::string bytes;
    for (; count > 0 && used < size; --count) bytes += static_cast<char>(data[used++]);
    return bytes;
  }
};

// The leading digits modulo 2^16, as digits_value reads them.
int16_t model_digits(const char* text) {
  unsigned value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = (value * 10 + static_cast<unsigned>(*text - '0')) & 0xFFFF;
  return static_cast<int16_t>(value);
}

int16_t model_decimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned value = static_cast<uint16_t>(model_digits(text));
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<int16_t>(value);
}

// The leading digits of a two-character part from at, as a record's date
// field is read (the part may lie past the end of the text).
int part(const std::string& text, std::size_t at) {
  int value = 0;
  for (std::size_t i = at; i < at + 2 && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10 + (text[i] - '0');
  return value;
}

// The C library's day, counted from 1 January 1980 as day 1, of a date
// normalised by timegm; tm holds it afterwards.
long library_day(int year, int month, int day, std::tm& tm) {
  tm = {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = 12;
  return static_cast<long>((timegm(&tm) - 315576000) / 86400) + 1;
}

void check_date_field(const std::string& field) {
  int day = part(field, 0), month = part(field, 2), two_digit_year = part(field, 4);
  int year = two_digit_year + (two_digit_year < 50 ? 2000 : 1900);
  std::tm normalised;
  // A day past the end of a month 1-12 counts as its last day; any other
  // date that is no day normalises as the library's does.
  if (month >= 1 && month <= 12) {
    std::tm month_end;
    library_day(year, month + 1, 0, month_end);
    if (day > month_end.tm_mday) day = month_end.tm_mday;
  }
  long expected = library_day(year, month, day, normalised);
  fuzz::check(record_day_number(field.c_str(), static_cast<int16_t>(field.size())) == expected,
              "record day number differs from the C library's day");

  bool six_digits = field.size() == DATE_WIDTH;
  for (char c : field) six_digits = six_digits && c >= '0' && c <= '9';
  // A real day is one that normalising leaves as it was, and not one past
  // its month's end.
  bool real = six_digits && day == part(field, 0) && normalised.tm_mday == day &&
              normalised.tm_mon == month - 1 && normalised.tm_year == year - 1900;
  CalendarDay read;
  fuzz::check(read_typed_date(field.c_str(), read) == real, "real-date test differs");

  // A move of a real day keeps its day as written, and counts on the last
  // day of the month it lands in when that month is shorter.
  if (!real) return;
  for (auto move : {move_year_ahead, move_month_ahead}) {
    char moved[DATE_WIDTH + 1];
    int16_t length = move(field.c_str(), DATE_WIDTH, moved);
    fuzz::check(length == DATE_WIDTH, "a moved date field changed its width");
    fuzz::check(moved[0] == field[0] && moved[1] == field[1], "a move changed the day");
    bool by_month = move == move_month_ahead;
    int next_month = by_month ? month % 12 + 1 : month;
    int next_year = by_month && month < 12 ? year : year + 1;
    if (next_year == 2050) next_year = 1950;
    std::tm month_end;
    library_day(next_year, next_month + 1, 0, month_end);
    int next_day = day < month_end.tm_mday ? day : month_end.tm_mday;
    fuzz::check(record_calendar_day(moved, DATE_WIDTH, read) && read.year == next_year &&
                    read.month == next_month && read.day == next_day,
                "a moved memo is not counted on its day");
  }
}

void check_helpers(const std::string& text) {
  const char* zero_terminated = text.c_str();

  fuzz::check(digits_value(zero_terminated) == model_digits(zero_terminated),
              "digits_value differs from its model");
  fuzz::check(decimal_value(zero_terminated) == model_decimal(zero_terminated),
              "decimal_value differs from its model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input{data, size};
  std::string field = input.take(DATE_WIDTH);
  check_date_field(field.substr(0, std::strlen(field.c_str())));
  check_helpers(input.take(size));
  return 0;
}
