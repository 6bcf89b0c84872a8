/*
 * Turns the local date into a day number from a shared copy, which stays all zeros until
 * read_today has run.
 */
#include "store/day_numbers.h"

#include "platform/clock.h"
#include "store/memo_record.h"

Date today_date = {0, 0, 0};

void read_today() {
  int16_t year = 0;
  read_local_date(today_date.day, today_date.month, year);
  today_date.year_since_1900 = static_cast<int16_t>(year - 1900);
}

int16_t today_day_number() {
  return day_number_detail::day_number(today_date.day, today_date.month,
                                       today_date.year_since_1900);
}
