// The unit tests' clock, linked in place of platform/clock.cpp.

#include "fake_clock.h"

#include "platform/clock.h"

namespace {

int16_t fake_day = 15;
int16_t fake_month = 6;
int16_t fake_year = 2024;

}  // namespace

void set_fake_date(int16_t day, int16_t month, int16_t year) {
  fake_day = day;
  fake_month = month;
  fake_year = year;
}

void read_local_date(int16_t& day, int16_t& month, int16_t& four_digit_year) {
  day = fake_day;
  month = fake_month;
  four_digit_year = fake_year;
}
