#include "store/day_numbers.h"

#include "platform/clock.h"
#include "store/memo_record.h"

Date today_date = {0, 0, 0};

namespace {

constexpr int16_t DAYS_PER_YEAR = 365;
constexpr int16_t BASE_YEAR = 80;
constexpr int16_t CENTURY_WINDOW = 50;

bool is_digit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// digits_value of the two-character part of text (length characters) that
// starts at index first, as mid_part would cut it, read in place.
int16_t part_digits(const char* text, int length, int first) {
  if (first >= length || !is_digit(text[first])) return 0;
  int value = text[first] - '0';
  if (first + 1 < length && is_digit(text[first + 1])) value = value * 10 + (text[first + 1] - '0');
  return static_cast<int16_t>(value);
}

int16_t day_number(int16_t day, int16_t month, int16_t year_since_1900) {
  auto months_before = static_cast<int16_t>(month - 1);
  // d + (m - 1) x 30.5 truncated toward zero, in whole numbers: every value
  // met is a multiple of 0.5, so (2d + 61 (m - 1)) / 2 is the same.
  auto days_in_year = static_cast<int16_t>((2 * day + 61 * months_before) / 2);
  auto years = static_cast<int16_t>((year_since_1900 - BASE_YEAR) * DAYS_PER_YEAR);
  // The sum wraps in 16 bits.
  return static_cast<int16_t>(static_cast<uint16_t>(years) + static_cast<uint16_t>(days_in_year));
}

}  // namespace

void read_today() {
  int16_t year = 0;
  read_local_date(today_date.day, today_date.month, year);
  today_date.year_since_1900 = static_cast<int16_t>(year - 1900);
}

int16_t today_day_number() {
  return day_number(today_date.day, today_date.month, today_date.year_since_1900);
}

int16_t record_day_number(const char* date_text) {
  // digits_value of left_part and mid_part of the text, read in place:
  // each part is its two positions, cut short where the text ends.
  int length = 0;
  while (length < DATE_WIDTH && date_text[length] != '\0') ++length;
  int16_t day = part_digits(date_text, length, 0);
  int16_t month = part_digits(date_text, length, 2);
  int16_t year = part_digits(date_text, length, 4);
  if (year < CENTURY_WINDOW) year = static_cast<int16_t>(year + 100);
  return day_number(day, month, year);
}
