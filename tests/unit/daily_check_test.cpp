// Which lines the daily check finds due, the days it reports for them, and
// what it writes back around its changes.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "check/daily_check.h"
#include "fake_clock.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "platform/text_file.h"
#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"
#include "tests/support/memo_records.h"

#include "scratch_directory.h"

namespace {

std::string screen;
void capture(const char* bytes, std::size_t count) { screen.append(bytes, count); }

// The days reports on the screen, in order.
std::vector<std::string> reports_on_screen() {
  std::vector<std::string> reported;
  const std::regex report("(Mancano|Trascorso da) +[0-9]+ giorni !");
  for (std::sregex_iterator it(screen.begin(), screen.end(), report), end; it != end; ++it)
    reported.push_back(it->str());
  return reported;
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

TEST_F(DailyCheckJudgement, EachFieldIsReadAtItsPlaceWhateverItHolds) {
  // On 15 June 2024, in real calendar days.
  // A date field is read as the digits each part starts with; the notice as
  // a number after blanks and a sign; a NUL byte reads as a blank.
  const auto line = [](std::string date, std::string notice) {
    return memo_record(date, "Bollo auto", notice) + "\n";
  };
  const struct {
    std::string line;
    const char* report;  // "" when the line is not due
  } cases[] = {
      {line("150624", "  0"), "Mancano   0 giorni !"},
      {line("160624", "  0"), ""},
      {line("160624", "\t 3"), "Mancano   1 giorni !"},
      {line("160624", std::string("\0 3", 3)), "Mancano   1 giorni !"},
      {line("010724", "+16"), "Mancano  16 giorni !"},
      {line("010724", " 15"), ""},
      {line("010724", " -5"), ""},
      {line("140624", "   "), "Trascorso da   1 giorni !"},
      {line("140624", "-99"), ""},
      {line("150623", "-99"), "Trascorso da 366 giorni !"},
      // A NUL in the day field reads as a blank: day 1.
      {line(std::string("1\0", 2) + "0624", "  0"), "Trascorso da  14 giorni !"},
      // Month 0: " 6" starts with no digit; 15 December 2023.
      {line("15 624", "  0"), "Trascorso da 183 giorni !"},
      {line("x50624", "999"), "Trascorso da  15 giorni !"},
      {line("150650", "999"), "Trascorso da 27029 giorni !"},
      // Lines cut short: the missing parts read as 0, year 0 is 2000, month
      // 0 December 1999, day 0 30 November 1999.
      {"1506\n", "Trascorso da 8766 giorni !"},
      {"15\n", "Trascorso da 8949 giorni !"},
      {"\n", "Trascorso da 8964 giorni !"},
      {"150624" + std::string(20, ' ') + "\n", "Mancano   0 giorni !"},
  };
  std::string file;
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    file += c.line.substr(0, c.line.size() - 1) + "\r\n";
    if (*c.report != '\0') expected.push_back(c.report);
  }
  write_file("Memoria.dat", file);

  run_daily_check();

  EXPECT_EQ(reports_on_screen(), expected);
  // Due or not, every line is kept as it was.
  EXPECT_TRUE(read_file("Memoria.dat") == file);
}

// The report a line gets, worked out from the rule rather than from the
// check's own reading: due when the days left are not more than the notice,
// which is its three characters (NUL as a blank, cut where the line ends)
// read as blanks and tabs, an optional sign, then digits. Empty: not due.
std::string expected_report(const std::string& line, int32_t today) {
  std::string text = line.substr(0, line.size() - 1);
  for (char& c : text)
    if (c == '\0') c = ' ';
  std::string notice = text.size() > 41 ? text.substr(41, 3) : "";
  std::size_t at = 0;
  while (at < notice.size() && (notice[at] == ' ' || notice[at] == '\t')) ++at;
  bool negative = at < notice.size() && notice[at] == '-';
  if (at < notice.size() && (notice[at] == '-' || notice[at] == '+')) ++at;
  int value = 0;
  for (; at < notice.size() && notice[at] >= '0' && notice[at] <= '9'; ++at)
    value = value * 10 + (notice[at] - '0');
  if (negative) value = -value;
  int32_t days = record_day_number(text.c_str(), static_cast<int16_t>(text.size())) - today;
  if (days > value) return "";
  char report[64];
  if (days < 0)
    std::snprintf(report, sizeof report, "Trascorso da %3d giorni !", -days);
  else
    std::snprintf(report, sizeof report, "Mancano %3d giorni !", days);
  return report;
}

// A memo further away than a bound of its notice (never more than 999: no
// three characters read as a notice reach 1000; "9 9" and ")99" are bound
// far above their readings) is passed over without its notice being read
// exactly, so the verdict must be the one the notice gives, right at the
// edge (998 to 1001 days), with any notice text, and at the ends of the
// century window (a memo of
// the 1950s seen from 2049 is about 36,500 days back, one of 2049 seen from
// 1950 as far ahead).
TEST_F(DailyCheckJudgement, AMemoFarAwayIsJudgedAsItsNoticeWouldJudgeIt) {
  const struct {
    int16_t day, month, year;
    int first_year, last_year;  // the record years tried, two digits
    bool some_due;
  } todays[] = {
      {15, 6, 2024, 26, 27, true}, {31, 12, 2049, 50, 51, true}, {1, 1, 1950, 48, 49, false}};
  const std::string notices[] = {"999",
                                 "998",
                                 " 99",
                                 "99 ",
                                 "9 9",
                                 ")99",
                                 "-99",
                                 "   ",
                                 "9x9",
                                 "\t99",
                                 "+99",
                                 "x99",
                                 std::string("\0"
                                             "99",
                                             3),
                                 "  0"};
  const std::string description = std::string("Bollo auto") + std::string(25, ' ');
  for (const auto& today_case : todays) {
    SCOPED_TRACE(today_case.year);
    set_fake_date(today_case.day, today_case.month, today_case.year);
    read_today();
    int32_t today = today_day_number();
    std::vector<std::string> lines;
    for (int year = today_case.first_year; year <= today_case.last_year; ++year)
      for (int month = 1; month <= 12; ++month)
        for (int day = 1; day <= 31; ++day) {
          char date[16];
          std::snprintf(date, sizeof date, "%02d%02d%02d", day, month, year % 100);
          for (const std::string& notice : notices)
            lines.push_back(date + description + notice + "\n");
          // Cut short before or inside the notice field.
          lines.push_back(date + description.substr(0, 30) + "\n");
          lines.push_back(date + description + "99\n");
        }
    std::string file;
    std::vector<std::string> expected;
    std::vector<int> edge_days;
    for (const std::string& line : lines) {
      file += line.substr(0, line.size() - 1) + "\r\n";
      std::string report = expected_report(line, today);
      if (!report.empty()) expected.push_back(report);
      int32_t days = record_day_number(line.c_str(), static_cast<int16_t>(line.size())) - today;
      if (days >= 998 && days <= 1001) edge_days.push_back(days);
    }
    write_file("Memoria.dat", file);
    screen.clear();

    run_daily_check();

    EXPECT_EQ(reports_on_screen(), expected);
    EXPECT_TRUE(read_file("Memoria.dat") == file);
    // The edge itself is among the cases where it can be reached.
    if (today_case.year == 2024) {
      EXPECT_NE(std::find(edge_days.begin(), edge_days.end(), 999), edge_days.end());
      EXPECT_NE(std::find(edge_days.begin(), edge_days.end(), 1000), edge_days.end());
      EXPECT_NE(std::find(expected.begin(), expected.end(), "Mancano 999 giorni !"),
                expected.end());
    }
    EXPECT_EQ(!expected.empty(), today_case.some_due);
  }
}

// Whole records (44 bytes and CR LF) are judged where they lie and passed
// over when not due: beside lines of every other shape, before a last line
// without a line end and before a 0x1A, each line is reported as the rule
// reports it, and the file is left as it was.
TEST_F(DailyCheckJudgement, WholeRecordsBesideOtherShapesAreJudgedAsEveryLine) {
  read_today();
  const int32_t today = today_day_number();
  const std::string due = memo_record("150624", "Dovuto", "5");
  const std::string far = memo_record("010130", "Lontano", "5");
  const std::string shapes[] = {
      due + "\r\n",
      far + "\r\n",
      due + "\n",
      far + "\n",
      "150624 corto  5\r\n",
      due + "X\r\n",
      memo_record("150624", "Con\ttab", "5") + "\r\n",
      memo_record("010130", std::string("Con\0nul", 7), "5") + "\r\n",
      memo_record("150624", std::string("Con\0nul", 7), "5") + "\r\n",
      std::string(due).replace(20, 1, "\n") + "\r\n",
      "140624" + far.substr(6, 30) + "\r" + far.substr(37) + "\r\n",
  };
  const std::string ends[] = {"", due, far, "\x1a" + due + "\r\n", "\x1a"};
  for (const std::string& first : shapes) {
    for (const std::string& second : shapes) {
      for (const std::string& end : ends) {
        const std::string file = first + second + first + end;
        SCOPED_TRACE(::testing::PrintToString(file));
        std::vector<std::string> expected;
        std::string text = file.substr(0, file.find('\x1a'));
        for (std::size_t at = 0; at < text.size();) {
          std::size_t line_end = text.find('\n', at);
          std::string line =
              text.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at);
          at = line_end == std::string::npos ? text.size() : line_end + 1;
          if (line_end != std::string::npos && !line.empty() && line.back() == '\r')
            line.pop_back();
          std::string report = expected_report(line + "\n", today);
          if (!report.empty()) expected.push_back(report);
        }
        write_file("Memoria.dat", file);
        screen.clear();
        run_daily_check();
        EXPECT_EQ(reports_on_screen(), expected);
        EXPECT_TRUE(read_file("Memoria.dat") == file);
      }
    }
  }
}

// Keys typed at the check's prompts, then the end of input.
void type_keys(int& fd, const std::string& keys) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  ASSERT_EQ(write(pipe_fds[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  close(pipe_fds[1]);
  if (fd >= 0) close(fd);
  fd = pipe_fds[0];
  set_input_fd(fd);
}

// A file saved in UTF-8 by a Linux editor: 35 characters of description
// take more than 35 bytes, so each line comes in two pieces, and the second
// piece is due (its date field is text). Whatever is done with the pieces,
// each line stays a line of its own.
TEST_F(DailyCheckJudgement, PiecesOfAnOverLongLineNeverJoinTwoLines) {
  // Six accented letters, two bytes each: 35 characters in 41 bytes.
  const std::string description =
      "Caff\xC3\xA8 gi\xC3\xA0 pagato pi\xC3\xB9 tardi \xC3\xA8 l\xC3\xA0 ci\xC3\xB2";
  const std::string line = "150624" + description + "  5";
  ASSERT_EQ(description.size(), 35u + 6u);
  ASSERT_GT(line.size() + 2, static_cast<std::size_t>(LINE_BUFFER_SIZE));
  const std::string first = line.substr(0, LINE_BUFFER_SIZE - 1);
  const std::string second = line.substr(LINE_BUFFER_SIZE - 1);
  const std::string moved_first = "150625" + first.substr(6);
  const std::string far = memo_record("010130", std::string(35, 'F'), "1");
  const struct {
    const char* action;
    std::string keys;  // for the first piece, then the second
    std::string kept;
  } cases[] = {
      {"first kept, second deleted", "xES", first + "\r\n"},
      {"first deleted, second kept", "ESx", second + "\r\n"},
      {"both deleted", "ESES", ""},
      {"first moved, second deleted", "AES", moved_first + "\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    write_file("Memoria.dat", line + "\r\n" + far + "\r\n" + line + "\r\n");
    // The same actions on both long lines.
    type_keys(keys_[0], c.keys + c.keys);
    run_daily_check();
    EXPECT_EQ(read_file("Memoria.dat"), c.kept + far + "\r\n" + c.kept);
  }
}

// Several megabytes with changes at the start, in the middle and at the
// end: the unchanged lines between them, copied in steps as the scan goes,
// are byte for byte as they were (LF and CR LF ends, lines across the read
// buffer's ends, lines in pieces).
TEST_F(DailyCheckJudgement, ALargeFileKeepsEveryUnchangedByteAroundItsChanges) {
  const std::string due = memo_record("150624", std::string(35, 'D'), "0");
  std::string before;
  std::string after;
  auto add = [&](const std::string& bytes) {
    before += bytes;
    after += bytes;
  };
  before += due + "\r\n";  // deleted
  for (int part = 0; part < 2; ++part) {
    for (int i = 0; i < 40000; ++i) {
      const std::string year = std::to_string(30 + i % 19);
      add(memo_record("0101" + year, "Promemoria " + std::to_string(i), std::to_string(i % 999)) +
          (i % 3 == 0 ? "\n" : "\r\n"));
      // Two pieces, neither due.
      if (i % 5000 == 7)
        add("010130" + std::string(40, 'L') + "010135" + std::string(10, 'X') + "\r\n");
    }
    // Moved a month in the middle, deleted at the end.
    before += due + "\r\n";
    if (part == 0) after += "150724" + due.substr(6) + "\r\n";
  }
  ASSERT_GT(before.size(), 3u * 1024 * 1024);
  write_file("Memoria.dat", before);
  type_keys(keys_[0], "ESMES");
  run_daily_check();
  std::string result = read_file("Memoria.dat");
  EXPECT_EQ(result.size(), after.size());
  EXPECT_TRUE(result == after);
  EXPECT_FALSE(std::filesystem::exists("$.$"));
}

// Memo entry appends while daily checks replace the file again and again:
// every append takes the memo file's lock and reaches the current file, and
// every check carries what was appended into its copy, so nothing is lost.
TEST_F(DailyCheckJudgement, AppendsRacingReplacementsAreAllKept) {
  constexpr int CHECKS = 40;
  constexpr int APPENDS = 200;
  const std::string due = memo_record("010190", std::string(35, 'D'), "0");
  write_file("Memoria.dat", due + "\r\n");
  pid_t checker = fork();
  ASSERT_GE(checker, 0);
  if (checker == 0) {
    int status = 0;
    for (int i = 0; i < CHECKS; ++i) {
      type_keys(keys_[0], "M");
      status |= run_daily_check();
    }
    _exit(status);
  }
  TextStream memo;
  ASSERT_TRUE(memo.open_file("Memoria.dat", 'a'));
  std::string appended;
  for (int i = 0; i < APPENDS; ++i) {
    const std::string record = memo_record("010130", "Aggiunto " + std::to_string(i), "1");
    const std::string line = record + "\n";
    ASSERT_TRUE(memo.append_record(line.c_str(), line.size(), 10000));
    appended += with_dos_line_ends({record});
  }
  EXPECT_TRUE(memo.close_file());
  int status = 0;
  ASSERT_EQ(waitpid(checker, &status, 0), checker);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // 40 months on from January 1990: May 1993.
  const std::string moved = "010593" + due.substr(6) + "\r\n";
  EXPECT_TRUE(read_file("Memoria.dat") == moved + appended) << read_file("Memoria.dat").size();
}

}  // namespace

namespace {

// The copy goes beside the memo file, where it can be renamed over it, and
// the directory synced is the memo file's: at the root too.
TEST(CopyPlace, IsTheMemoFilesOwnDirectory) {
  const struct {
    const char* target;
    const char* directory;
    const char* temporary;
  } cases[] = {
      {"Memoria.dat", ".", "$.$"},
      {"/Memoria.dat", "/", "/$.$"},
      {"/home/anna/promemoria/Memoria.dat", "/home/anna/promemoria", "/home/anna/promemoria/$.$"},
      {"promemoria/Memoria.dat", "promemoria", "promemoria/$.$"},
  };
  for (const auto& c : cases) {
    char directory[PATH_SIZE];
    char temporary[PATH_SIZE];
    place_copy(c.target, directory, temporary);
    EXPECT_STREQ(directory, c.directory) << c.target;
    EXPECT_STREQ(temporary, c.temporary) << c.target;
  }
}

// Two-digit years below 50 are in the 2000s: on the last day of 2049 a memo
// for 01/01/50 is a memo of 1950, long past, and not one due tomorrow. The
// days were counted on a calendar.
TEST_F(DailyCheckJudgement, TheCenturyWindowFallsBetween49And50) {
  set_fake_date(31, 12, 2049);
  const std::string file = with_dos_line_ends({memo_record("010150", "Bollo auto", "999"),  // 1950
                                               memo_record("311249", "Bollo auto", "0"),    // today
                                               memo_record("020150", "Bollo auto", "1")});  // 1950
  write_file("Memoria.dat", file);

  run_daily_check();

  EXPECT_EQ(reports_on_screen(),
            (std::vector<std::string>{"Trascorso da 36524 giorni !", "Mancano   0 giorni !",
                                      "Trascorso da 36523 giorni !"}))
      << screen;
  EXPECT_TRUE(read_file("Memoria.dat") == file);
}

}  // namespace
