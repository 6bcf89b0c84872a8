// The daily check (`scadorin -d`) in a real terminal: its screens cell by
// cell, each answer at the action prompt, and the bytes of Memoria.dat after
// the run.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace e2e;

// The dates below are counted from it in real calendar days: 15/06/24 is 5
// days ahead.
constexpr const char* TODAY = "2024-06-10";

// The report: " Il DD/MM/YY :  " then the description, two blanks, the days.
constexpr int DESCRIPTION_COLUMN = 17;
constexpr int DAYS_COLUMN = DESCRIPTION_COLUMN + DESCRIPTION_WIDTH + 2;
// The action prompt: the initials, and where the answer goes.
constexpr int E_COLUMN = 17, A_COLUMN = 26, M_COLUMN = 41;
constexpr int ANSWER_COLUMN = 66;

// A screen with one due memo: header, wrap, then the report and its prompt.
constexpr int FIRST_REPORT_ROW = 3;
constexpr int FIRST_PROMPT_ROW = 4;
// Each further due memo: an empty line, the report, the prompt.
constexpr int ROWS_PER_DUE_MEMO = 3;

const std::string LINE = "\u2500";  // code page 437 0xC4 under UTF-8
const std::string CREDITS = "Scadorin, il promemoria delle scadenze";

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

Launch daily_check(const TempDir& dir, Stdin input = Stdin::terminal, const char* date = TODAY) {
  Launch launch = scadorin({"-d"}, dir.path(), date);
  launch.stdin_source = input;
  return launch;
}

// The prompt row of the n-th due memo (from 1) on a screen that has not scrolled.
int prompt_row(int n) { return FIRST_PROMPT_ROW + (n - 1) * ROWS_PER_DUE_MEMO; }

testing::AssertionResult bold_in_colour(const Session& s, int row, int first, int last,
                                        int colour) {
  for (int c = first; c <= last; ++c) {
    Cell cell = s.cell(row, c);
    if (!cell.bold || cell.foreground != colour) {
      return testing::AssertionFailure()
             << "row " << row << ", column " << c << " (\"" << cell.text << "\") is "
             << (cell.bold ? "bold" : "not bold") << " in colour " << cell.foreground
             << ", not bold in colour " << colour << "\n"
             << s.screen_dump();
    }
  }
  return testing::AssertionSuccess();
}

// The footer that starts on `row`: the label, the credits, the rule, and
// the attributes reset as the last thing written.
void expect_footer(const Session& s, int row) {
  EXPECT_EQ(s.row_text(row), "   Scadenzario controllato da:    " + CREDITS) << s.screen_dump();
  const int label = 4, label_end = label + 26;
  const int credits = 35, credits_end = credits + static_cast<int>(CREDITS.size()) - 1;
  EXPECT_TRUE(bold_in_colour(s, row, label, label_end, GREEN));
  EXPECT_TRUE(bold_in_colour(s, row, credits, credits_end, YELLOW));
  EXPECT_EQ(s.row_text(row + 1), "");
  EXPECT_EQ(s.text_at(row + 2, 1, SCREEN_COLUMNS), repeated(LINE, SCREEN_COLUMNS))
      << s.screen_dump();
  EXPECT_TRUE(bold_in_colour(s, row + 2, 1, SCREEN_COLUMNS, YELLOW));
  EXPECT_EQ(s.row_text(row + 3), "") << "the rule fills its row and wraps";
  EXPECT_TRUE(s.output().ends_with("\x1b[0m")) << "the attributes are reset at the end";
}

std::string header(const std::string& day, const std::string& month, const std::string& year) {
  return repeated(LINE, 26) + " Oggi \u00e8 il " + day + " " + month + " " + year + " " +
         repeated(LINE, 25);
}

int occurrences(const std::string& text, std::string_view piece) {
  int count = 0;
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
    ++count;
  }
  return count;
}

// --- Header ---------------------------------------------------------------------

struct HeaderCase {
  const char* name;
  const char* date;
  const char* day;    // as %2i shows it
  const char* month;  // the 9-column field
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class Header : public testing::TestWithParam<HeaderCase> {};

TEST_P(Header, IsOneBoldYellowRowOfEightyColumns) {
  const HeaderCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(daily_check(dir, Stdin::terminal, c.date));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  EXPECT_EQ(s.text_at(1, 1, SCREEN_COLUMNS),
            header(c.day, c.month, std::string(c.date).substr(0, 4)))
      << s.screen_dump();
  EXPECT_TRUE(bold_in_colour(s, 1, 1, SCREEN_COLUMNS, YELLOW));
  EXPECT_EQ(s.row_text(2), "") << "the header wraps at column 80 and writes no newline";
  EXPECT_TRUE(s.scrollback().empty()) << "the header starts at the top of a cleared screen";
}

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, Header,
    testing::Values(HeaderCase{"one_digit_day", "2024-06-05", " 5", " Giugno  "},
                    HeaderCase{"nine_letter_month", "2024-09-15", "15", "Settembre"},
                    HeaderCase{"january", "2025-01-31", "31", " Gennaio "},
                    HeaderCase{"february", "2024-02-29", "29", "Febbraio "},
                    HeaderCase{"march", "2024-03-01", " 1", "  Marzo  "},
                    HeaderCase{"april", "2024-04-10", "10", " Aprile  "},
                    HeaderCase{"may", "2024-05-09", " 9", " Maggio  "},
                    HeaderCase{"july", "2024-07-20", "20", " Luglio  "},
                    HeaderCase{"august", "2024-08-08", " 8", "  Agosto "},
                    HeaderCase{"october", "2030-10-11", "11", " Ottobre "},
                    HeaderCase{"november", "2024-11-30", "30", "Novembre "},
                    HeaderCase{"december", "2024-12-31", "31", "Dicembre "}),
    param_name);

// --- The report and the action prompt -----------------------------------------------

TEST(DailyCheck, ReportsADueMemoAndWaitsAtTheActionPrompt) {
  const std::string description = "Pagare la bolletta della luce";
  const std::string due = memo_record("150624", description, "5");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({due}));
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());

  EXPECT_EQ(s.row_text(2), "") << s.screen_dump();
  // Green at normal intensity up to column 53, then the days in yellow.
  std::string padded = description + std::string(DESCRIPTION_WIDTH - description.size(), ' ');
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, 1, DAYS_COLUMN - 1), " Il 15/06/24 :  " + padded + "  ")
      << s.screen_dump();
  EXPECT_EQ(s.row_text(FIRST_REPORT_ROW).substr(DAYS_COLUMN - 1), "Mancano   5 giorni !");
  for (int c = 1; c < DAYS_COLUMN; ++c) {
    Cell cell = s.cell(FIRST_REPORT_ROW, c);
    EXPECT_EQ(cell.foreground, GREEN) << "column " << c;
    EXPECT_FALSE(cell.bold) << "column " << c;
  }
  for (int c = DAYS_COLUMN; c < DAYS_COLUMN + 20; ++c) {
    Cell cell = s.cell(FIRST_REPORT_ROW, c);
    EXPECT_EQ(cell.foreground, YELLOW) << "column " << c;
    EXPECT_FALSE(cell.bold) << "column " << c;
  }

  // The prompt, its three initials overprinted in bold, the cursor after it.
  EXPECT_EQ(s.row_text(FIRST_PROMPT_ROW), std::string(E_COLUMN - 1, ' ') + ACTION_PROMPT)
      << s.screen_dump();
  EXPECT_EQ(s.text_at(FIRST_PROMPT_ROW, A_COLUMN, 4), "Anno");
  EXPECT_EQ(s.text_at(FIRST_PROMPT_ROW, M_COLUMN, 4), "Mese");
  for (int c = 1; c < ANSWER_COLUMN; ++c) {
    Cell cell = s.cell(FIRST_PROMPT_ROW, c);
    bool initial = c == E_COLUMN || c == A_COLUMN || c == M_COLUMN;
    EXPECT_EQ(cell.bold, initial) << "column " << c << " \"" << cell.text << "\"";
    EXPECT_EQ(cell.foreground, DEFAULT_COLOUR) << "column " << c;
  }
  EXPECT_EQ(s.cursor(), (Position{FIRST_PROMPT_ROW, ANSWER_COLUMN}));

  s.send("x");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.text_at(1, 1, SCREEN_COLUMNS), header("10", " Giugno  ", "2024"));
  expect_footer(s, FIRST_PROMPT_ROW + 4);
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({due}));
  EXPECT_FALSE(dir.exists("$.$")) << "the temporary file took the memo file's name";
}

// --- Which memos are due ------------------------------------------------------------

struct DueCase {
  const char* name;
  const char* date;
  const char* notice;
  const char* days_message;  // nullptr: not due, copied without a word
};

void PrintTo(const DueCase& c, std::ostream* out) { *out << c.name; }

class DueOrNot : public testing::TestWithParam<DueCase> {};

// Standard input at its end: a due memo is shown and left unchanged.
TEST_P(DueOrNot, ShowsOnlyMemosWithinTheirNotice) {
  const DueCase& c = GetParam();
  const std::string memo =
      with_dos_line_ends({memo_record(c.date, "Promemoria di prova", c.notice)});
  TempDir dir;
  dir.write_file("Memoria.dat", memo);
  Session s(daily_check(dir, Stdin::dev_null));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  if (c.days_message != nullptr) {
    std::string date(c.date);
    EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, 1, 12),
              " Il " + date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4, 2))
        << s.screen_dump();
    EXPECT_EQ(s.row_text(FIRST_REPORT_ROW).substr(DAYS_COLUMN - 1), c.days_message);
    EXPECT_EQ(s.text_at(FIRST_PROMPT_ROW, ANSWER_COLUMN, 10), "Inalterato");
  } else {
    EXPECT_EQ(s.screen_text().find(" Il "), std::string::npos) << s.screen_dump();
    expect_footer(s, 5);
  }
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
}

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, DueOrNot,
    testing::Values(DueCase{"days_equal_to_notice", "150624", "5", "Mancano   5 giorni !"},
                    DueCase{"one_day_more_than_notice", "160624", "5", nullptr},
                    DueCase{"three_digit_notice", "100325", "300", "Mancano 273 giorni !"},
                    DueCase{"dated_today", "100624", "30", "Mancano   0 giorni !"},
                    DueCase{"blank_notice_dated_today", "100624", "", "Mancano   0 giorni !"},
                    DueCase{"blank_notice_tomorrow", "110624", "", nullptr},
                    DueCase{"blank_notice_yesterday", "090624", "", "Trascorso da   1 giorni !"},
                    DueCase{"past_thirteen_days", "280524", "0", "Trascorso da  13 giorni !"},
                    DueCase{"past_a_leap_year", "100623", "7", "Trascorso da 366 giorni !"},
                    DueCase{"negative_notice_reached", "050624", "-5", "Trascorso da   5 giorni !"},
                    DueCase{"negative_notice_not_yet", "060624", "-5", nullptr}),
    param_name);

// Days are real calendar days: a notice is never cut short by a month's end.
TEST(DailyCheckCalendar, TheNoticeCountsRealDays) {
  const struct {
    const char* today;
    const char* date;
    const char* notice;
    const char* days_message;  // nullptr: not due
  } cases[] = {
      {"2025-02-25", "010325", "3", nullptr},
      {"2025-02-26", "010325", "3", "Mancano   3 giorni !"},
      {"2025-02-27", "010325", "3", "Mancano   2 giorni !"},
      {"2025-02-28", "010325", "3", "Mancano   1 giorni !"},
      {"2024-02-28", "010324", "1", nullptr},
      {"2024-02-29", "010324", "1", "Mancano   1 giorni !"},
      {"2025-01-31", "010225", "0", nullptr},
      {"2025-02-01", "010225", "0", "Mancano   0 giorni !"},
      {"2025-01-01", "311224", "0", "Trascorso da   1 giorni !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " seen on " + c.today);
    const std::string memo = with_dos_line_ends({memo_record(c.date, "Scadenza", c.notice)});
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    Session s(daily_check(dir, Stdin::dev_null, c.today));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    if (c.days_message != nullptr)
      EXPECT_EQ(s.row_text(FIRST_REPORT_ROW).substr(DAYS_COLUMN - 1), c.days_message)
          << s.screen_dump();
    else
      EXPECT_EQ(s.screen_text().find(" Il "), std::string::npos) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
  }
}

// A day past its month's end is the month's last day: a month-end memo is
// due with a short notice and counted to the real last day, shown as
// stored, and its record stays as it is.
TEST(DailyCheckCalendar, AMonthEndMemoIsCountedToTheMonthsLastDay) {
  const struct {
    const char* today;
    const char* date;
    const char* days_message;  // with a notice of 2; nullptr: not due
  } cases[] = {
      {"2027-02-26", "310227", "Mancano   2 giorni !"},
      {"2027-02-26", "300227", "Mancano   2 giorni !"},
      {"2027-02-26", "290227", "Mancano   2 giorni !"},
      {"2027-02-26", "310427", nullptr},
      {"2027-02-27", "310227", "Mancano   1 giorni !"},
      {"2027-02-27", "300227", "Mancano   1 giorni !"},
      {"2027-02-27", "290227", "Mancano   1 giorni !"},
      {"2027-02-28", "310227", "Mancano   0 giorni !"},
      {"2027-02-28", "300227", "Mancano   0 giorni !"},
      {"2027-02-28", "290227", "Mancano   0 giorni !"},
      {"2027-03-01", "310227", "Trascorso da   1 giorni !"},
      {"2027-04-28", "310427", "Mancano   2 giorni !"},
      {"2027-04-28", "310227", "Trascorso da  59 giorni !"},
      {"2027-04-29", "310427", "Mancano   1 giorni !"},
      {"2027-04-30", "310427", "Mancano   0 giorni !"},
      {"2027-05-01", "310427", "Trascorso da   1 giorni !"},
      // 2028 is a leap year.
      {"2028-02-26", "310228", nullptr},
      {"2028-02-27", "310228", "Mancano   2 giorni !"},
      {"2028-02-28", "310228", "Mancano   1 giorni !"},
      {"2028-02-29", "310228", "Mancano   0 giorni !"},
      {"2027-02-26", "310228", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " seen on " + c.today);
    const std::string memo = with_dos_line_ends({memo_record(c.date, "Fine mese", "2")});
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    Session s(daily_check(dir, Stdin::dev_null, c.today));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    if (c.days_message != nullptr) {
      std::string date(c.date);
      EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, 1, 12),
                " Il " + date.substr(0, 2) + "/" + date.substr(2, 2) + "/" + date.substr(4, 2))
          << s.screen_dump();
      EXPECT_EQ(s.row_text(FIRST_REPORT_ROW).substr(DAYS_COLUMN - 1), c.days_message)
          << s.screen_dump();
    } else {
      EXPECT_EQ(s.screen_text().find(" Il "), std::string::npos) << s.screen_dump();
    }
    EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
  }
}

// Typed at a terminal with its report going to a file, the check could only
// be answered blind: it asks nothing, reports every due memo as left as it
// is, and ends at once, writing nothing.
TEST(DailyCheckBlind, AReportToAFileAsksNothing) {
  const std::string memos = with_dos_line_ends(
      {memo_record("150624", "Bollo auto", "5"), memo_record("100624", "Affitto", "0")});
  TempDir dir;
  dir.write_file("Memoria.dat", memos);
  Launch launch = scadorin({}, dir.path(), TODAY);
  launch.program = "/bin/sh";
  launch.args = {"-c", "exec \"$0\" -d >report.txt", SCADORIN_BINARY};
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), memos);
  const std::string report = dir.read_file("report.txt");
  EXPECT_NE(report.find("Il 15/06/24 :  Bollo auto"), std::string::npos) << report;
  EXPECT_NE(report.find("Il 10/06/24 :  Affitto"), std::string::npos) << report;
  std::size_t left = 0;
  for (std::size_t at = 0; (at = report.find("Inalterato", at)) != std::string::npos; ++at) ++left;
  EXPECT_EQ(left, 2u) << report;
}

// --- Actions ------------------------------------------------------------------------

struct ActionCase {
  const char* name;
  std::string due_line;  // as it stands in the file, line end included
  std::string_view key;
  std::string_view answer;  // to "Elimino ? "; empty for the other actions
  const char* shown;        // what the action writes from column 66
  std::string result;       // what the due line becomes in the file
  // A line that ends within the description takes its line end there, so
  // the days message and the prompt come a row lower.
  int prompt_row = FIRST_PROMPT_ROW;
};

void PrintTo(const ActionCase& c, std::ostream* out) { *out << c.name; }

class Action : public testing::TestWithParam<ActionCase> {};

TEST_P(Action, WritesItsWordAndLeavesTheRecord) {
  const ActionCase& c = GetParam();
  const std::string before = with_dos_line_ends({memo_record("010125", "Prima", "10")});
  const std::string after = with_dos_line_ends({memo_record("311224", "Dopo", "")});
  TempDir dir;
  dir.write_file("Memoria.dat", before + c.due_line + after);
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());
  const int row = c.prompt_row;
  EXPECT_EQ(s.cursor(), (Position{row, ANSWER_COLUMN})) << s.screen_dump();

  s.send(c.key);
  if (!c.answer.empty()) {
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.text_at(row, ANSWER_COLUMN, 10), "Elimino ? ") << s.screen_dump();
    for (int col = ANSWER_COLUMN; col < ANSWER_COLUMN + 10; ++col) {
      EXPECT_TRUE(s.cell(row, col).bold) << "column " << col;
      EXPECT_TRUE(s.cell(row, col).blink) << "column " << col;
    }
    EXPECT_EQ(s.cursor(), (Position{row, ANSWER_COLUMN + 10}));
    s.send(c.answer);
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  std::string shown(c.shown);
  EXPECT_EQ(s.row_text(row).substr(ANSWER_COLUMN - 1), shown) << s.screen_dump();
  int first_bold = c.answer.empty() ? ANSWER_COLUMN : ANSWER_COLUMN + 10;
  for (int col = first_bold; col < ANSWER_COLUMN + static_cast<int>(shown.size()); ++col) {
    EXPECT_TRUE(s.cell(row, col).bold) << "column " << col;
    EXPECT_FALSE(s.cell(row, col).blink) << "column " << col;
  }
  expect_footer(s, row + 4);
  EXPECT_EQ(dir.read_file("Memoria.dat"), before + c.result + after);
}

const std::string BILL = memo_record("150624", "Pagare la bolletta della luce", "5");

std::string moved(std::string_view date, const std::string& line) {
  return std::string(date) + line.substr(DATE_WIDTH);
}

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, Action,
    testing::Values(
        ActionCase{"E_then_S_deletes", BILL + "\r\n", "E", "S", "Elimino ? Si", ""},
        ActionCase{"e_then_s_deletes", BILL + "\r\n", "e", "s", "Elimino ? Si", ""},
        ActionCase{"E_then_N_keeps", BILL + "\r\n", "E", "N", "Elimino ? No", BILL + "\r\n"},
        ActionCase{"E_ignores_other_keys_then_n", BILL + "\r\n", "E", "xn", "Elimino ? No",
                   BILL + "\r\n"},
        ActionCase{"A_next_year", BILL + "\r\n", "A", "", "Anno prossimo",
                   moved("150625", BILL) + "\r\n"},
        ActionCase{"a_next_year", BILL + "\r\n", "a", "", "Anno prossimo",
                   moved("150625", BILL) + "\r\n"},
        ActionCase{"A_year_99_becomes_00",
                   with_dos_line_ends({memo_record("311299", "Fine secolo", "")}), "A", "",
                   "Anno prossimo", with_dos_line_ends({memo_record("311200", "Fine secolo", "")})},
        ActionCase{"M_next_month", BILL + "\r\n", "M", "", "Mese prossimo",
                   moved("150724", BILL) + "\r\n"},
        ActionCase{"m_month_12_to_01_of_next_year",
                   with_dos_line_ends({memo_record("311223", "Capodanno", "3")}), "m", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("310124", "Capodanno", "3")})},
        // A move keeps the day as written, a month-end memo its month end.
        ActionCase{"M_keeps_31_into_february",
                   with_dos_line_ends({memo_record("310124", "Fine mese", "")}), "M", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("310224", "Fine mese", "")})},
        ActionCase{"M_from_31_february",
                   with_dos_line_ends({memo_record("310224", "Fine mese", "")}), "M", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("310324", "Fine mese", "")})},
        ActionCase{"M_keeps_31_into_april",
                   with_dos_line_ends({memo_record("310324", "Fine marzo", "")}), "M", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("310424", "Fine marzo", "")})},
        ActionCase{"M_from_31_december",
                   with_dos_line_ends({memo_record("311223", "Capodanno", "")}), "M", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("310124", "Capodanno", "")})},
        ActionCase{"A_keeps_29_february",
                   with_dos_line_ends({memo_record("290224", "Bisestile", "")}), "A", "",
                   "Anno prossimo", with_dos_line_ends({memo_record("290225", "Bisestile", "")})},
        ActionCase{"M_keeps_30_into_february",
                   with_dos_line_ends({memo_record("300124", "Affitto", "")}), "M", "",
                   "Mese prossimo", with_dos_line_ends({memo_record("300224", "Affitto", "")})},
        ActionCase{"x_unchanged", BILL + "\r\n", "x", "", "Inalterato", BILL + "\r\n"},
        ActionCase{"enter_unchanged", BILL + "\r\n", keys::enter, "", "Inalterato", BILL + "\r\n"},
        ActionCase{"digit_unchanged", BILL + "\r\n", "5", "", "Inalterato", BILL + "\r\n"},
        // A line of its own end: LF only, read as a line end, moved with it.
        ActionCase{"lf_only_line_moved", BILL + "\n", "A", "", "Anno prossimo",
                   moved("150625", BILL) + "\n"},
        // A short line keeps its line end last.
        ActionCase{"short_line_moved", "010624Breve\r\n", "M", "", "Mese prossimo",
                   "010724Breve\r\n", FIRST_PROMPT_ROW + 1},
        ActionCase{"date_only_line_moved", "010624\r\n", "A", "", "Anno prossimo", "010625\r\n",
                   FIRST_PROMPT_ROW + 1},
        // NUL bytes are copied like any other byte.
        ActionCase{"nul_in_description_moved",
                   with_dos_line_ends({memo_record("150624", std::string("Bol\0etta", 8), "5")}),
                   "A", "", "Anno prossimo",
                   with_dos_line_ends({memo_record("150625", std::string("Bol\0etta", 8), "5")})},
        ActionCase{"nul_in_description_kept",
                   with_dos_line_ends({memo_record("150624", std::string("\0\0Gas", 5), "5")}), "E",
                   "n", "Elimino ? No",
                   with_dos_line_ends({memo_record("150624", std::string("\0\0Gas", 5), "5")})}),
    param_name);

// A last line without a line end gets none when it is moved.
TEST(DailyCheck, MovesALastLineWithoutALineEndWithoutAddingOne) {
  const std::string first = with_dos_line_ends({memo_record("010125", "Prima", "10")});
  TempDir dir;
  dir.write_file("Memoria.dat", first + BILL);
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());
  s.send("A");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), first + moved("150625", BILL));
}

TEST(DailyCheck, ShowsANulByteOfADescriptionAsABlank) {
  const std::string due = memo_record("150624", std::string("Gas\0luce", 8), "5");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({due}));
  Session s(daily_check(dir, Stdin::dev_null));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, DESCRIPTION_COLUMN, 9), "Gas luce ") << s.screen_dump();
  EXPECT_EQ(s.row_text(FIRST_REPORT_ROW).substr(DAYS_COLUMN - 1), "Mancano   5 giorni !");
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({due}));
}

TEST(DailyCheck, ShowsEveryNulByteOfADescriptionAsABlank) {
  const std::string apart = memo_record("150624", std::string("Gas\0luce\0acqua", 15), "5");
  const std::string together = memo_record("150624", std::string("\0\0Tari", 6), "5");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({apart, together}));
  Session s(daily_check(dir, Stdin::dev_null));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, DESCRIPTION_COLUMN, 16), "Gas luce acqua  ")
      << s.screen_dump();
  const int second = FIRST_REPORT_ROW + ROWS_PER_DUE_MEMO;
  EXPECT_EQ(s.text_at(second, DESCRIPTION_COLUMN, 7), "  Tari ") << s.screen_dump();
  EXPECT_EQ(s.row_text(second).substr(DAYS_COLUMN - 1), "Mancano   5 giorni !");
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({apart, together}));
}

// --- Keys that come as two reads, and the end of input ------------------------------

TEST(DailyCheck, ARightArrowIsOneKeyPressThatLeavesTheMemo) {
  const std::string first = memo_record("150624", "Primo", "5");
  const std::string second = memo_record("200624", "Secondo", "10");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({first, second}));
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());

  // Its scan code 77 is no "M" for the next memo: that one waits for its own key.
  s.send(keys::right);
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_EQ(s.row_text(prompt_row(1)).substr(ANSWER_COLUMN - 1), "Inalterato") << s.screen_dump();
  EXPECT_EQ(s.row_text(prompt_row(2) - 2), "") << "an empty line between two due memos";
  EXPECT_EQ(s.text_at(prompt_row(2) - 1, 1, 12), " Il 20/06/24");
  EXPECT_EQ(s.cursor(), (Position{prompt_row(2), ANSWER_COLUMN})) << "no answer yet\n"
                                                                  << s.screen_dump();
  s.send("A");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(prompt_row(2)).substr(ANSWER_COLUMN - 1), "Anno prossimo");
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({first, moved("200625", second)}));
}

TEST(DailyCheck, DeleteAtTheConfirmationIsNoYes) {
  const std::string first = memo_record("150624", "Primo", "5");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({first}));
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());
  s.send("E");
  ASSERT_TRUE(s.wait_for_text("Elimino ?"));
  ASSERT_TRUE(s.wait_for_input());

  // Scan code 83 would be "S".
  s.send(keys::del);
  ASSERT_TRUE(s.wait_for_input()) << "still waiting for S or N";
  EXPECT_EQ(s.screen_text().find("Elimino ? Si"), std::string::npos) << s.screen_dump();
  s.send("n");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_NE(s.screen_text().find("Elimino ? No"), std::string::npos) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({first}));
}

TEST(DailyCheck, EndOfInputLeavesEveryDueMemoUnchanged) {
  const std::string memo = with_dos_line_ends(
      {memo_record("150624", "Primo", "5"), memo_record("010125", "Lontano", "3"),
       memo_record("010624", "Passato", ""), memo_record("100624", "Oggi", "")});
  TempDir dir;
  dir.write_file("Memoria.dat", memo);
  Session s(daily_check(dir, Stdin::dev_null));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(s.row_text(prompt_row(n)),
              std::string(E_COLUMN - 1, ' ') + ACTION_PROMPT + " Inalterato")
        << "due memo " << n << "\n"
        << s.screen_dump();
  }
  EXPECT_EQ(s.text_at(prompt_row(2) - 1, 1, 12), " Il 01/06/24");
  EXPECT_EQ(s.text_at(prompt_row(3) - 1, 1, 12), " Il 10/06/24");
  expect_footer(s, prompt_row(3) + 4);
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
}

// --- File shapes --------------------------------------------------------------------

struct FileCase {
  const char* name;
  std::string memo;
  std::string copied;  // what a copy keeps: the text up to a 0x1A
};

void PrintTo(const FileCase& c, std::ostream* out) { *out << c.name; }

class FileShape : public testing::TestWithParam<FileCase> {};

// No memo here is due, except where a case says so; end of input leaves
// those alone, and then the file is not written at all. A memo deleted in
// front makes a copy: every line after it is copied as it is on disk.
TEST_P(FileShape, IsLeftAloneOrCopiedAsItIs) {
  const FileCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", c.memo);
  const struct stat before = status_of(dir.file("Memoria.dat"));
  {
    Session s(daily_check(dir, Stdin::dev_null));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  }
  EXPECT_TRUE(dir.read_file("Memoria.dat") == c.memo);
  const struct stat after = status_of(dir.file("Memoria.dat"));
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(dir.exists("$.$"));

  dir.write_file("Memoria.dat", with_dos_line_ends({BILL}) + c.memo);
  Launch launch = daily_check(dir, Stdin::pipe);
  launch.stdin_bytes = "ES";
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_TRUE(dir.read_file("Memoria.dat") == c.copied)
      << testing::PrintToString(dir.read_file("Memoria.dat"));
  EXPECT_FALSE(dir.exists("$.$"));
}

const std::string FAR_A = memo_record("010125", "Lontano", "3");
const std::string FAR_B = memo_record("020125", "Lontanissimo", "");

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, FileShape,
    testing::Values(
        FileCase{"crlf_lines", with_dos_line_ends({FAR_A, FAR_B}),
                 with_dos_line_ends({FAR_A, FAR_B})},
        FileCase{"lf_only_lines", FAR_A + "\n" + FAR_B + "\n", FAR_A + "\n" + FAR_B + "\n"},
        FileCase{"mixed_line_ends", FAR_A + "\n" + FAR_B + "\r\n" + FAR_A + "\n",
                 FAR_A + "\n" + FAR_B + "\r\n" + FAR_A + "\n"},
        FileCase{"last_line_without_line_end", FAR_A + "\r\n" + FAR_B, FAR_A + "\r\n" + FAR_B},
        FileCase{"lone_cr_is_an_ordinary_byte", "010125Conto\rcorrente\r\n" + FAR_B + "\r\r\n",
                 "010125Conto\rcorrente\r\n" + FAR_B + "\r\r\n"},
        FileCase{"cr_at_the_very_end", FAR_A + "\r", FAR_A + "\r"},
        FileCase{"nul_bytes_copied",
                 with_dos_line_ends({memo_record("010125", std::string("a\0b\0", 4), "3")}),
                 with_dos_line_ends({memo_record("010125", std::string("a\0b\0", 4), "3")})},
        // A 0x1A ends the text; with more after it, it is copied with it.
        FileCase{"0x1A_after_a_line_keeps_the_rest",
                 with_dos_line_ends({FAR_A}) + "\x1a" + with_dos_line_ends({FAR_B}),
                 with_dos_line_ends({FAR_A}) + "\x1a" + with_dos_line_ends({FAR_B})},
        FileCase{"0x1A_in_a_line_ends_it_there",
                 with_dos_line_ends({FAR_A}) + FAR_B + "\x1a" + "tail\r\n",
                 with_dos_line_ends({FAR_A}) + FAR_B + "\x1a" + "tail\r\n"},
        FileCase{"0x1A_first_is_kept_with_the_rest", "\x1a" + with_dos_line_ends({FAR_A}),
                 "\x1a" + with_dos_line_ends({FAR_A})},
        FileCase{"0x1A_bytes_alone_are_dropped", with_dos_line_ends({FAR_A}) + "\x1a\x1a",
                 with_dos_line_ends({FAR_A})},
        // Pieces of 46 bytes are judged one by one and join up again.
        FileCase{"over_long_line_joined", FAR_A + "::" + FAR_B + "::" + FAR_A + "\r\n",
                 FAR_A + "::" + FAR_B + "::" + FAR_A + "\r\n"},
        FileCase{"over_long_lf_only_line", FAR_A + "::" + FAR_B + "\n",
                 FAR_A + "::" + FAR_B + "\n"},
        // Empty lines are due (an empty date) and stay.
        FileCase{"empty_lines", "\r\n\n" + with_dos_line_ends({FAR_A}),
                 "\r\n\n" + with_dos_line_ends({FAR_A})}),
    param_name);

// The second piece of an over-long line is a record of its own: due, shown,
// and moved on its own, while the first piece is copied as it was.
TEST(DailyCheck, JudgesEachPieceOfAnOverLongLine) {
  const std::string line = FAR_A + "::" + BILL + "\r\n";
  TempDir dir;
  dir.write_file("Memoria.dat", line);
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, 1, 12), " Il 15/06/24") << s.screen_dump();
  s.send("a");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.screen_text().find("01/01/25"), std::string::npos) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), FAR_A + "::" + moved("150625", BILL) + "\r\n");
}

// --- Memo data never drives the terminal ----------------------------------------------

struct ControlCase {
  const char* name;
  std::string description;
  std::string shown;  // the description as the screen shows it, one glyph a byte
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

class ControlBytes : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlBytes, AreShownAsGlyphsInTheirColumns) {
  const ControlCase& c = GetParam();
  const std::string due = memo_record("150624", c.description, "5");
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({due}));
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());

  EXPECT_EQ(s.text_at(1, 1, SCREEN_COLUMNS), header("10", " Giugno  ", "2024")) << s.screen_dump();
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, 1, DESCRIPTION_COLUMN - 1), " Il 15/06/24 :  ")
      << s.screen_dump();
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, DESCRIPTION_COLUMN, DESCRIPTION_WIDTH),
            c.shown + std::string(DESCRIPTION_WIDTH - c.description.size(), ' '));
  for (int col = 1; col < DAYS_COLUMN; ++col) {
    EXPECT_EQ(s.cell(FIRST_REPORT_ROW, col).foreground, GREEN) << "column " << col;
  }
  EXPECT_EQ(s.text_at(FIRST_REPORT_ROW, DAYS_COLUMN, 20), "Mancano   5 giorni !");
  EXPECT_EQ(s.cursor(), (Position{FIRST_PROMPT_ROW, ANSWER_COLUMN}));

  // Of the description's bytes, no control byte reached the terminal.
  const std::string& out = s.output();
  EXPECT_EQ(out.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(occurrences(out, "\x1b[2J"), 1) << "only the program's own clear";
  EXPECT_EQ(out.find('\a'), std::string::npos);

  s.send("x");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({due}));
}

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, ControlBytes,
    testing::Values(ControlCase{"colour_sequence", "\x1b[31mrosso", "\u2190[31mrosso"},
                    ControlCase{"erase_sequence", "\x1b[2Jvia", "\u2190[2Jvia"},
                    ControlCase{"carriage_return", "Conto\rbanca", "Conto\u266abanca"},
                    ControlCase{"tab_and_bell", "a\tb\ac", "a\u25cbb\u2022c"}),
    param_name);

// --- Random bytes ----------------------------------------------------------------------

// 200 lines of random bytes (no LF inside a line and no 0x1A), ended by CR LF
// or LF alone, the last maybe by nothing. Every due piece is answered "x".
// The file comes back byte for byte, except that an LF not after a CR
// becomes CR LF; a lone CR anywhere is an ordinary byte and stays.
TEST(DailyCheck, CopiesRandomBytesBackExactly) {
  std::mt19937 random(20240610);
  std::uniform_int_distribution<int> length(0, 100);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> ending(0, 2);
  std::string memo;
  for (int line = 0; line < 200; ++line) {
    for (int n = length(random); n > 0; --n) {
      char b;
      do b = static_cast<char>(byte(random));
      while (b == '\n' || b == '\x1a');
      memo += b;
    }
    int end = ending(random);
    if (line == 199 && end == 2) break;
    memo += end == 0 ? "\n" : "\r\n";
  }

  TempDir dir;
  dir.write_file("Memoria.dat", memo);
  Launch launch = daily_check(dir, Stdin::pipe);
  launch.stdin_bytes = std::string(4000, 'x');
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(20000ms), ExitStatus::with_code(0)) << s.screen_dump();
  // Every prompt was answered "Inalterato", and there were many.
  int prompts = occurrences(s.output(), "Quale ? \r");
  EXPECT_GT(prompts, 100);
  EXPECT_EQ(occurrences(s.output(), "\x1b[1mInalterato\r"), prompts);
  // Nothing changed, so nothing was written: every byte as it was.
  std::string result = dir.read_file("Memoria.dat");
  const std::string& expected = memo;
  EXPECT_EQ(result.size(), expected.size());
  EXPECT_TRUE(result == expected)
      << "the first difference at byte "
      << std::mismatch(result.begin(), result.end(), expected.begin(), expected.end()).first -
             result.begin();
}

// --- Empty and missing memo files ----------------------------------------------------------

TEST(DailyCheck, AnEmptyMemoFileShowsTheHeaderThenTheFooter) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(daily_check(dir));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.text_at(1, 1, SCREEN_COLUMNS), header("10", " Giugno  ", "2024")) << s.screen_dump();
  for (int row = 2; row <= 4; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
  expect_footer(s, 5);
  EXPECT_EQ(s.cursor(), (Position{9, 1}));
  EXPECT_TRUE(dir.exists("Memoria.dat"));
  EXPECT_EQ(dir.read_file("Memoria.dat"), "");
  EXPECT_FALSE(dir.exists("$.$"));
}

TEST(DailyCheck, AMissingMemoFileIsToldWithoutAnyEscapeSequence) {
  TempDir dir;
  // A copy left by a broken run goes too.
  dir.write_file("$.$", "old copy\r\n");
  Session s(daily_check(dir));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(1), std::string(25, ' ') + "Manca il file Memoria.Dat !") << s.screen_dump();
  for (int row = 2; row <= SCREEN_ROWS; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;
  EXPECT_EQ(s.output().find('\x1b'), std::string::npos);
  EXPECT_EQ(s.cursor(), (Position{3, 1}));
  EXPECT_FALSE(dir.exists("Memoria.dat"));
  EXPECT_FALSE(dir.exists("$.$"));
}

}  // namespace
