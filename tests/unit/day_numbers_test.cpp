/*
 * Pins the 16-bit day numbers given to a record's six-digit date and to today, then the difference
 * of the two. Today's number comes from the date that read_today last took from the fake clock, so
 * the cases that need it set the clock and read it first. The numbers do not follow the real
 * calendar: 31 December 2024 and 1 January 2025 share 16426.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "fake_clock.h"
#include "store/day_numbers.h"

namespace {

struct RecordCase {
  const char* date_text;
  int16_t day_number;
};

TEST(DayNumbers, RecordDates) {
  // A character that is no digit ends its two-digit part: "1x1224" counts as day 1 (16396) and "
  // 1224" as day 0 (16395).
  const RecordCase cases[] = {
      {"010180", 1},     {"311279", 1},      {"150624", 16227}, {"311224", 16426},
      {"010125", 16426}, {"280224", 16118},  {"290224", 16119}, {"010324", 16122},
      {"010149", 25186}, {"010150", -10949}, {"010199", 6936},  {"010100", 7301},
      {"311299", 7301},  {"150080", -15},    {"300080", 0},     {"310080", 0},
      {"001380", 366},   {"000000", 7270},   {"", 7270},        {"  1224", 16395},
      {"1x1224", 16396}, {"000050", -10980}, {"999949", 28273}, {"300224", 16120},
  };
  for (const auto& c : cases)
    EXPECT_EQ(record_day_number(c.date_text, static_cast<int16_t>(std::strlen(c.date_text))),
              c.day_number)
        << '"' << c.date_text << '"';
}

struct TodayCase {
  int16_t day, month, year;
  int16_t day_number;
};

TEST(DayNumbers, Today) {
  const TodayCase cases[] = {
      {1, 1, 1980, 1},      {15, 6, 2024, 16227}, {31, 12, 2024, 16426},
      {28, 2, 2025, 16483}, {8, 10, 2069, 32767}, {9, 10, 2069, -32768},
  };
  for (const auto& c : cases) {
    set_fake_date(c.day, c.month, c.year);
    read_today();
    EXPECT_EQ(today_date.day, c.day);
    EXPECT_EQ(today_date.month, c.month);
    EXPECT_EQ(today_date.year_since_1900, c.year - 1900);
    EXPECT_EQ(today_day_number(), c.day_number) << c.day << "/" << c.month << "/" << c.year;
  }
}

struct DifferenceCase {
  int16_t day, month, year;
  const char* memo;
  int16_t days_left;
};

TEST(DayNumbers, DifferencesAsTheDailyCheckSeesThem) {
  const DifferenceCase cases[] = {
      {28, 2, 2025, "010325", 4},
      {31, 12, 2025, "010126", 0},
      {31, 1, 2025, "010225", 0},
      {31, 12, 2049, "311250", 29401},  // wraps in 16 bits
  };
  for (const auto& c : cases) {
    set_fake_date(c.day, c.month, c.year);
    read_today();
    // The last case needs the cast back to int16_t: the plain difference is -36135, and adding
    // 65536 gives 29401.
    auto days = static_cast<int16_t>(
        record_day_number(c.memo, static_cast<int16_t>(std::strlen(c.memo))) - today_day_number());
    EXPECT_EQ(days, c.days_left) << c.memo;
  }
  set_fake_date(15, 6, 2024);
}

}  // namespace
