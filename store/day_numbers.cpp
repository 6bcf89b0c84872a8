#include "store/day_numbers.h"

#include "platform/clock.h"
#include "shell/text_helpers.h"

Date today_date = {0, 0, 0};

namespace {

constexpr double DAYS_PER_MONTH = 30.5;
constexpr int16_t DAYS_PER_YEAR = 365;
constexpr int16_t BASE_YEAR = 80;
constexpr int16_t CENTURY_WINDOW = 50;

int16_t day_number(int16_t day, int16_t month, int16_t year_since_1900) {
  int16_t months_before = static_cast<int16_t>(month - 1);
  double in_year = day + months_before * DAYS_PER_MONTH;
  // Truncated toward zero, low 16 bits kept.
  auto days_in_year = static_cast<uint16_t>(static_cast<int32_t>(in_year));
  auto years = static_cast<uint16_t>((year_since_1900 - BASE_YEAR) * DAYS_PER_YEAR);
  return static_cast<int16_t>(static_cast<uint16_t>(years + days_in_year));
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
  int16_t day = digits_value(left_part(date_text, 2));
  int16_t month = digits_value(mid_part(date_text, 3, 2));
  int16_t year = digits_value(mid_part(date_text, 5, 2));
  if (year < CENTURY_WINDOW) year = static_cast<int16_t>(year + 100);
  return day_number(day, month, year);
}
