// Which lines the daily check finds due, and the days it reports for them,
// against the judgement written out with the text helpers step by step.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "check/daily_check.h"
#include "fake_clock.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "shell/text_helpers.h"
#include "store/day_numbers.h"

#include "scratch_directory.h"

namespace {

std::string screen;
void capture(const char* bytes, std::size_t count) { screen.append(bytes, count); }

// The report a line as read ("\n" included) gets, or "" when it is not due:
// NUL bytes as blanks, the date text copied out of left_part, the notice
// from mid_part.
std::string model_report(const std::string& line, int16_t today) {
  std::string shown = line;
  for (char& c : shown)
    if (c == '\0') c = ' ';
  char date_text[7];
  std::strcpy(date_text, left_part(shown.c_str(), 6));
  auto days = static_cast<int16_t>(record_day_number(date_text) - today);
  int16_t notice = decimal_value(mid_part(shown.c_str(), 42, 3));
  if (days > notice) return "";
  char report[40];
  if (days < 0)
    std::snprintf(report, sizeof report, "Trascorso da %3u giorni !", static_cast<unsigned>(-days));
  else
    std::snprintf(report, sizeof report, "Mancano %3u giorni !", static_cast<unsigned>(days));
  return report;
}

class DailyCheckJudgement : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    init_console_writer();
    set_console_sink(capture);
    screen.clear();
    // No key ever comes: every due memo is left as it is.
    ASSERT_EQ(pipe(keys_), 0);
    close(keys_[1]);
    set_input_fd(keys_[0]);
    set_fake_date(15, 6, 2024);
  }
  void TearDown() override {
    set_console_sink(nullptr);
    set_input_fd(0);
    close(keys_[0]);
    ScratchDirectoryTest::TearDown();
  }
  int keys_[2] = {-1, -1};
};

TEST_F(DailyCheckJudgement, EveryLineIsJudgedByItsFieldsAsTheHelpersReadThem) {
  // Dates around today (15 June 2024), with blanks, NUL bytes and ends in
  // them; notice fields with signs, tabs, NUL bytes; lines cut short
  // anywhere, down to nothing before the newline.
  const std::string dates[] = {"150624", "160624", "140624", "010724", "150623",
                               std::string("1\0" "0624", 6), "15 624", "1506", "15",
                               std::string("\0" "50624", 6), "x50624", "150650"};
  const std::string notices[] = {"  0", "  1", " 30", " -5", "\t 3", std::string("\0" " 3", 3),
                                 std::string(" \0" "9", 3), "+20", "999", "   ", "-99"};
  const std::string description = std::string("Bollo auto") + std::string(25, ' ');
  std::vector<std::string> lines;
  for (const std::string& date : dates)
    for (const std::string& notice : notices) lines.push_back(date + description + notice + "\n");
  for (std::size_t cut = 0; cut <= 44; ++cut)
    lines.push_back(std::string("150624").substr(0, cut) +
                    (cut > 6 ? std::string(cut - 6, ' ') : "") + "\n");
  lines.push_back("150624" + std::string(34, ' ') + "  5\n");  // notice one position early

  std::string file;
  std::vector<std::string> expected;
  set_fake_date(15, 6, 2024);
  read_today();
  int16_t today = today_day_number();
  for (const std::string& line : lines) {
    file += line.substr(0, line.size() - 1) + "\r\n";
    std::string report = model_report(line, today);
    if (!report.empty()) expected.push_back(report);
  }
  write_file("Memoria.dat", file);

  run_daily_check();

  std::vector<std::string> reported;
  const std::regex report("(Mancano|Trascorso da) +[0-9]+ giorni !");
  for (std::sregex_iterator it(screen.begin(), screen.end(), report), end; it != end; ++it)
    reported.push_back(it->str());
  EXPECT_EQ(reported, expected);
  // Due or not, every line is kept as it was.
  EXPECT_TRUE(read_file("Memoria.dat") == file);
  // Both kinds of report, and silent lines, are among the cases.
  EXPECT_LT(expected.size(), lines.size());
  EXPECT_NE(std::find_if(expected.begin(), expected.end(),
                         [](const std::string& r) { return r[0] == 'T'; }),
            expected.end());
}

}  // namespace

namespace {

// Two-digit years below 50 are in the 2000s: on the last day of 2049 a memo
// for 01/01/50 is a memo of 1950, whatever its notice, and not one due
// tomorrow. The days are not worked out here with the same helpers.
TEST_F(DailyCheckJudgement, TheCenturyWindowFallsBetween49And50) {
  set_fake_date(31, 12, 2049);
  const std::string description = std::string("Bollo auto") + std::string(25, ' ');
  const std::string file = "010150" + description + "999\r\n" +  // 1950: not due
                           "311249" + description + "  0\r\n" +  // today
                           "020150" + description + "  1\r\n";   // 1950: not due
  write_file("Memoria.dat", file);

  run_daily_check();

  EXPECT_EQ(screen.find("Il 01/01/50"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Il 02/01/50"), std::string::npos) << screen;
  const auto today = screen.find("Il 31/12/49");
  ASSERT_NE(today, std::string::npos) << screen;
  EXPECT_NE(screen.find("Mancano   0 giorni !", today), std::string::npos) << screen;
  EXPECT_TRUE(read_file("Memoria.dat") == file);
}

}  // namespace
