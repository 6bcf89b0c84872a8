/*
 * Splits one reading of the system time into local day, month and year.
 */
#include "platform/clock.h"

#include <ctime>

void read_local_date(int16_t& day, int16_t& month, int16_t& four_digit_year) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  day = static_cast<int16_t>(local.tm_mday);
  // tm_mon counts from 0, so December's 11 becomes 12.
  month = static_cast<int16_t>(local.tm_mon + 1);
  four_digit_year = static_cast<int16_t>(local.tm_year + 1900);
}
