// Memo entry in a real terminal: the welcome screen, the listing of the memo
// file, the three framed fields, the show-back and its confirmation, and the
// bytes that reach Memoria.dat.

#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr int RECORD_WIDTH = DATE_WIDTH + DESCRIPTION_WIDTH + NOTICE_WIDTH;

constexpr char CREDITS[] = "Scadorin, il promemoria delle scadenze";
constexpr char BANNER[] = "Le tue scadenze, ogni giorno al login";

// The welcome screen's rows: the credits line after the cursor move to row
// 3, the banner after a blank row, the usage lines after two blank rows,
// and the listing's first line after two more.
constexpr int CREDITS_ROW = 3;
constexpr int BANNER_ROW = CREDITS_ROW + 2;
constexpr int USAGE_ROW = BANNER_ROW + 3;
constexpr int LISTING_ROW = USAGE_ROW + 4;
constexpr int FIRST_MEMO_ROW = LISTING_ROW + 2;
// The entry header two rows below the listing's end, the date prompt two
// rows below the header.
constexpr int date_prompt_row(int listed_rows) { return FIRST_MEMO_ROW + listed_rows + 4; }

// Every prompt is 17 characters, so the frame stands in column 18.
constexpr std::string_view DATE_PROMPT = " Data   GGMMAA : ";
constexpr std::string_view DESCRIPTION_PROMPT = " Descrizione   : ";
constexpr std::string_view NOTICE_PROMPT = " Preavviso GGG : ";
constexpr int PROMPT_WIDTH = 17;
constexpr int FIRST_CELL = PROMPT_WIDTH + 2;

// A memo line of the listing: " Il dd/mm/yy", the description from column
// 17, " (-" from column 65 and the notice days from column 68.
constexpr int DAY_COLUMN = 5;
constexpr int MONTH_COLUMN = 8;
constexpr int YEAR_COLUMN = 11;
constexpr int DESCRIPTION_COLUMN = 17;
constexpr int NOTICE_INTRO_COLUMN = 65;
constexpr int NOTICE_COLUMN = 68;

std::string blanks(int count) { return std::string(static_cast<size_t>(count), ' '); }

// How the screen shows a byte of memo data: ASCII as itself, a few control
// and code page 437 bytes by their glyphs, a NUL as a blank.
std::string glyph(char byte) {
  switch (byte) {
    case '\0': return " ";
    case '\x1b': return "\u2190";
    case '\r': return "\u266a";
    case '\x8A': return "\u00e8";
    default: return std::string(1, byte);
  }
}

// The listing's row for a record (no newline inside its first 44 bytes).
std::string listed_line(std::string_view record_text) {
  std::vector<std::string> cells(SCREEN_COLUMNS - 1, " ");
  auto put = [&cells](int column, std::string_view bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) cells[column - 1 + i] = glyph(bytes[i]);
  };
  put(1, " Il ");
  put(DAY_COLUMN, std::string(record_text.substr(0, 2)) + "/");
  put(MONTH_COLUMN, std::string(record_text.substr(2, 2)) + "/");
  put(YEAR_COLUMN, record_text.substr(4, 2));
  put(DESCRIPTION_COLUMN, record_text.substr(DATE_WIDTH, DESCRIPTION_WIDTH));
  put(NOTICE_INTRO_COLUMN, " (-");
  put(NOTICE_COLUMN,
      std::string(record_text.substr(DATE_WIDTH + DESCRIPTION_WIDTH, NOTICE_WIDTH)) + " giorni)");
  std::string line;
  for (const auto& cell : cells) line += cell;
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Checks the row as listed_line has it, in the normal attribute throughout.
testing::AssertionResult listed_at(const Session& s, int row, std::string_view expected) {
  if (s.row_text(row) != expected) {
    return testing::AssertionFailure() << "row " << row << " is\n  \"" << s.row_text(row)
                                       << "\"\nexpected\n  \"" << expected << "\"\n"
                                       << s.screen_dump();
  }
  for (int column = 1; column < SCREEN_COLUMNS; ++column) {
    Cell c = s.cell(row, column);
    if (c.bold || c.foreground != DEFAULT_COLOUR || c.background != DEFAULT_COLOUR) {
      return testing::AssertionFailure()
             << "row " << row << ", column " << column << " is not in the normal attribute";
    }
  }
  return testing::AssertionSuccess();
}

// A framed field whose prompt starts at (row, column): the prompt, "┤", the
// width's blank cells on yellow, "├"; with `waiting`, the cursor on the
// first cell.
testing::AssertionResult field_at(const Session& s, int row, int column, std::string_view prompt,
                                  int width, bool waiting = true) {
  auto fail = [&](const std::string& what) {
    return testing::AssertionFailure()
           << what << " (field at row " << row << ", column " << column << ")\n"
           << s.screen_dump();
  };
  if (s.text_at(row, column, PROMPT_WIDTH) != prompt)
    return fail("no prompt \"" + std::string(prompt) + "\"");
  if (s.cell(row, column).bold) return fail("the prompt is bold");
  Cell left = s.cell(row, column + PROMPT_WIDTH);
  if (left.text != "┤" || left.background != DEFAULT_COLOUR) return fail("no left frame");
  for (int i = 0; i < width; ++i) {
    Cell box = s.cell(row, column + PROMPT_WIDTH + 1 + i);
    if (box.text != " " || box.background != YELLOW) {
      return fail("box cell " + std::to_string(i + 1) + " is not blank on yellow");
    }
  }
  Cell right = s.cell(row, column + PROMPT_WIDTH + 1 + width);
  if (right.text != "├" || right.background != DEFAULT_COLOUR) return fail("no right frame");
  if (waiting && s.cursor() != Position{row, column + PROMPT_WIDTH + 1}) {
    return fail("the cursor is not on the first cell");
  }
  return testing::AssertionSuccess();
}

// The field the program now waits in, at column 1 of the cursor's row; the
// row.
int wait_in_field(Session& s, std::string_view prompt, int width) {
  EXPECT_TRUE(s.wait_for_input());
  int row = s.cursor().row;
  EXPECT_TRUE(field_at(s, row, 1, prompt, width));
  return row;
}

// Types one memo line by line, each once the program waits for it, and
// answers the confirmation; returns the row of the date prompt.
int enter_memo(Session& s, std::string_view date, std::string_view description,
               std::string_view notice, std::string_view answer) {
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send(std::string(date) + "\r");
  wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH);
  s.send(std::string(description) + "\r");
  wait_in_field(s, NOTICE_PROMPT, NOTICE_WIDTH);
  s.send(std::string(notice) + "\r");
  EXPECT_TRUE(s.wait_for_input());
  s.send(answer);
  return row;
}

// Answers yes to the memo shown back, finds it stored as the memo file's
// only record, then ends the run with an empty date.
void confirm_and_expect_stored(Session& s, const TempDir& dir, const std::string& record) {
  s.send("S");
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({record}));
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
}

// --- Welcome screen ------------------------------------------------------------

struct WelcomeCase {
  const char* name;
  bool memo_file;
  int listing_column;
  const char* listing_text;
};

void PrintTo(const WelcomeCase& c, std::ostream* out) { *out << c.name; }

class WelcomeScreen : public testing::TestWithParam<WelcomeCase> {};

TEST_P(WelcomeScreen, CreditsBannerUsageThenTheListingAndTheFirstPrompt) {
  const WelcomeCase& c = GetParam();
  TempDir dir;
  if (c.memo_file) dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());

  EXPECT_EQ(s.output().rfind("\x1b[2J", 0), 0u) << "the screen is cleared first";
  EXPECT_EQ(s.row_text(1), "");
  EXPECT_EQ(s.row_text(2), "");

  EXPECT_EQ(s.row_text(CREDITS_ROW), blanks(19) + CREDITS) << s.screen_dump();
  for (int i = 0; i < static_cast<int>(sizeof CREDITS - 1); ++i) {
    EXPECT_TRUE(s.cell(CREDITS_ROW, 20 + i).bold) << "credits column " << 20 + i;
  }
  EXPECT_EQ(s.row_text(CREDITS_ROW + 1), "");

  EXPECT_EQ(s.row_text(BANNER_ROW), blanks(20) + BANNER) << s.screen_dump();
  EXPECT_FALSE(s.cell(BANNER_ROW, 21).bold);
  EXPECT_EQ(s.cell(BANNER_ROW, 21).foreground, DEFAULT_COLOUR);

  EXPECT_EQ(s.row_text(USAGE_ROW),
            blanks(9) + "Usa:        Scadorin     per inserire nuovi promemoria")
      << s.screen_dump();
  EXPECT_EQ(s.row_text(USAGE_ROW + 1), blanks(9) + "Inserisci:  Scadorin -d  in Autoexec.bat")
      << s.screen_dump();
  for (int row : {USAGE_ROW, USAGE_ROW + 1}) {
    for (int column : {10, 22}) {
      EXPECT_EQ(s.cell(row, column).foreground, GREEN) << "row " << row << ", column " << column;
      EXPECT_FALSE(s.cell(row, column).bold);
    }
  }

  EXPECT_EQ(s.row_text(LISTING_ROW), blanks(c.listing_column - 1) + c.listing_text)
      << s.screen_dump();
  EXPECT_EQ(s.cell(LISTING_ROW, c.listing_column).foreground, DEFAULT_COLOUR);
  EXPECT_EQ(s.row_text(FIRST_MEMO_ROW), "") << "no memo is listed";

  const int prompt_row = date_prompt_row(0);
  EXPECT_EQ(s.row_text(prompt_row - 2), blanks(17) + "Inserisci nuovi pro-memoria:")
      << s.screen_dump();
  EXPECT_TRUE(field_at(s, prompt_row, 1, DATE_PROMPT, DATE_WIDTH));

  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
}

INSTANTIATE_TEST_SUITE_P(
    MemoEntry, WelcomeScreen,
    testing::Values(WelcomeCase{"empty_memo_file", true, 7, "Promemoria presenti:"},
                    WelcomeCase{"missing_memo_file", false, 23, "Manca il file Memoria.Dat !"}),
    param_name);

// --- Listing ---------------------------------------------------------------------

TEST(MemoListing, ListsEveryLineByColumnsAsStored) {
  const std::string full = memo_record("150624", "Rinnovo assicurazione auto", "10");
  const std::string past = memo_record("010120", "Vecchio caff\x8A", "5");
  // 43 characters: the notice piece holds "12" and the line's newline.
  const std::string short_line =
      memo_record("200724", "Riga corta", "123").substr(0, RECORD_WIDTH - 1);
  ASSERT_EQ(short_line.size(), 43u);
  // 90 characters before the newline: a read of 46, then a record.
  const std::string long_head = memo_record("010824", "Prima parte", "1") + "XY";
  const std::string long_tail = memo_record("020824", "Seconda parte", "2");
  // Bytes that would drive the terminal show as glyphs in their columns.
  const std::string with_controls =
      memo_record("311224", std::string("Fine\0anno \x1b[2J\r!", 16), "30");

  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({full, past, short_line}) + long_head +
                                    with_dos_line_ends({long_tail, with_controls}));
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());

  EXPECT_EQ(s.text_at(LISTING_ROW, 7, 20), "Promemoria presenti:") << s.screen_dump();
  int row = FIRST_MEMO_ROW;
  EXPECT_TRUE(listed_at(s, row, listed_line(full)));
  EXPECT_EQ(s.text_at(row, DAY_COLUMN, 8), "15/06/24");
  EXPECT_EQ(s.text_at(row, DESCRIPTION_COLUMN, DESCRIPTION_WIDTH),
            full.substr(6, DESCRIPTION_WIDTH));
  EXPECT_EQ(s.text_at(row, NOTICE_INTRO_COLUMN, 14), " (- 10 giorni)");
  EXPECT_TRUE(listed_at(s, ++row, listed_line(past)));
  EXPECT_EQ(s.text_at(row, DESCRIPTION_COLUMN, 13), "Vecchio caff\u00e8");
  // The newline inside the notice piece ends the row after "12", before
  // " giorni) ".
  const std::string short_shown = listed_line(short_line + " ").substr(0, NOTICE_COLUMN + 1);
  EXPECT_TRUE(listed_at(s, ++row, short_shown));
  EXPECT_TRUE(listed_at(s, ++row, " giorni)"));
  EXPECT_TRUE(listed_at(s, ++row, listed_line(long_head)));
  EXPECT_TRUE(listed_at(s, ++row, listed_line(long_tail)));
  EXPECT_TRUE(listed_at(s, ++row, listed_line(with_controls)));
  EXPECT_EQ(s.text_at(row, DESCRIPTION_COLUMN, 16), "Fine anno \u2190[2J\u266a!");

  const int listed_rows = row - FIRST_MEMO_ROW + 1;
  EXPECT_TRUE(field_at(s, date_prompt_row(listed_rows), 1, DATE_PROMPT, DATE_WIDTH));
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
}

// --- One memo from the prompts to the file -------------------------------------

struct AnswerCase {
  const char* name;
  const char* key;
  const char* shown;
  bool appended;
};

void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class ConfirmedMemo : public testing::TestWithParam<AnswerCase> {};

TEST_P(ConfirmedMemo, ShowsItBackAndAppendsOnlyOnYes) {
  const AnswerCase& c = GetParam();
  const std::string existing = with_dos_line_ends({memo_record("010124", "Capodanno", "0")});
  TempDir dir;
  dir.write_file("Memoria.dat", existing);
  Session s(scadorin({}, dir.path()));

  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  EXPECT_EQ(row, date_prompt_row(1));
  s.send("150624\r");
  EXPECT_EQ(wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH), row + 1);
  s.send("Pagare il bollo\r");
  EXPECT_EQ(wait_in_field(s, NOTICE_PROMPT, NOTICE_WIDTH), row + 2);
  s.send("7\r");
  ASSERT_TRUE(s.wait_for_input());

  const std::string description = "Pagare il bollo" + blanks(DESCRIPTION_WIDTH - 15);
  const std::string shown_back = " Il 150624: " + description + " (-  7 giorni)";
  const int shown_row = row + 4;
  EXPECT_EQ(s.row_text(shown_row), shown_back) << s.screen_dump();
  for (int column = 2; column <= static_cast<int>(shown_back.size()); ++column) {
    EXPECT_TRUE(s.cell(shown_row, column).bold) << "show-back column " << column;
  }
  const int question_row = shown_row + 2;
  EXPECT_EQ(s.row_text(question_row), blanks(25) + "Confermi ?") << s.screen_dump();
  EXPECT_FALSE(s.cell(question_row, 26).bold);

  const size_t scrolled_before = s.scrollback().size();
  s.send(c.key);
  // Waiting in the next date field, the answer is already on disk.
  ASSERT_TRUE(s.wait_for_input());
  const int scrolled = static_cast<int>(s.scrollback().size() - scrolled_before);
  EXPECT_EQ(s.row_text(question_row - scrolled), blanks(25) + "Confermi ? " + c.shown)
      << s.screen_dump();
  EXPECT_TRUE(s.cell(question_row - scrolled, 37).bold) << "the answer is bold";
  EXPECT_TRUE(field_at(s, question_row - scrolled + 2, 1, DATE_PROMPT, DATE_WIDTH));
  const std::string added = with_dos_line_ends({memo_record("150624", "Pagare il bollo", "7")});
  ASSERT_EQ(added.size(), 46u);
  EXPECT_EQ(dir.read_file("Memoria.dat"), c.appended ? existing + added : existing);

  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  EXPECT_EQ(dir.read_file("Memoria.dat"), c.appended ? existing + added : existing);
}

INSTANTIATE_TEST_SUITE_P(MemoEntry, ConfirmedMemo,
                         testing::Values(AnswerCase{"capital_S", "S", "Si", true},
                                         AnswerCase{"small_s", "s", "Si", true},
                                         AnswerCase{"capital_N", "N", "No", false},
                                         AnswerCase{"small_n", "n", "No", false}),
                         param_name);

// --- Dates that are not six digits of a day ------------------------------------------

// A mistyped option is memo entry too: a run that stores nothing leaves no
// memo file behind; the first confirmed memo makes it.
TEST(MemoEntryDate, EmptyDateEndsTheRunAndLeavesNoFile) {
  TempDir dir;
  Session s(scadorin({"--hlep"}, dir.path()));
  wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  EXPECT_FALSE(dir.exists("Memoria.dat")) << "not made before a memo is confirmed";
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(MemoEntryDate, TheFirstConfirmedMemoMakesTheFile) {
  TempDir dir;
  Session s(scadorin({}, dir.path()));
  enter_memo(s, "150624", "Prima", "3", "N");
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_FALSE(dir.exists("Memoria.dat")) << "a memo not confirmed makes nothing";
  enter_memo(s, "160624", "Seconda", "2", "");
  confirm_and_expect_stored(s, dir, memo_record("160624", "Seconda", "2"));
}

class ShortDate : public testing::TestWithParam<const char*> {};

TEST_P(ShortDate, AsksForTheDateAgainOnTheNextLine) {
  const std::string typed = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send(typed + "\r");
  EXPECT_EQ(wait_in_field(s, DATE_PROMPT, DATE_WIDTH), row + 1);
  // The typed echo over the first box, and nothing else.
  EXPECT_EQ(s.text_at(row, 1, PROMPT_WIDTH + 1 + static_cast<int>(typed.size())),
            std::string(DATE_PROMPT) + "┤" + typed);
  EXPECT_EQ(s.row_text(row + 2), "");
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  EXPECT_EQ(dir.read_file("Memoria.dat"), "");
}

// Too short, or six characters that name no day: 31 February, 29 February
// of a common year, 31 April (a month-end memo is typed on the real last
// day), month 99, letters.
INSTANTIATE_TEST_SUITE_P(MemoEntry, ShortDate,
                         testing::Values("1", "15062", "310225", "290225", "310427", "999999",
                                         "ab0625"),
                         [](const auto& info) { return "typed_" + std::string(info.param); });

TEST(MemoEntryDate, ALeapDayIsTaken) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send("290224\r");
  EXPECT_EQ(wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH), row + 1);
  s.send("Anno bisestile\r");
  wait_in_field(s, NOTICE_PROMPT, NOTICE_WIDTH);
  s.send("1\r");
  ASSERT_TRUE(s.wait_for_input());
  s.send("S");
  ASSERT_TRUE(s.wait_for_input());
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("290224", "Anno bisestile", "1")}));
}

struct LongDateCase {
  const char* name;
  const char* typed;
  const char* description;  // what the description field took from the line
};

void PrintTo(const LongDateCase& c, std::ostream* out) { *out << c.name; }

class LongDate : public testing::TestWithParam<LongDateCase> {};

TEST_P(LongDate, SeventhDroppedTheRestIsTheDescription) {
  const LongDateCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send(std::string(c.typed) + "\r");
  ASSERT_TRUE(s.wait_for_input());

  // The description took its line from what was left, with no echo: the
  // notice prompt starts on the description box's first cell.
  EXPECT_EQ(s.text_at(row + 1, 1, PROMPT_WIDTH + 1), std::string(DESCRIPTION_PROMPT) + "┤");
  EXPECT_TRUE(field_at(s, row + 1, FIRST_CELL, NOTICE_PROMPT, NOTICE_WIDTH));
  // The rest of the description box is still there behind the notice box.
  const int after_notice = FIRST_CELL + PROMPT_WIDTH + NOTICE_WIDTH + 2;
  for (int column = after_notice; column < FIRST_CELL + DESCRIPTION_WIDTH; ++column) {
    EXPECT_EQ(s.cell(row + 1, column).background, YELLOW) << "column " << column;
  }
  EXPECT_EQ(s.cell(row + 1, FIRST_CELL + DESCRIPTION_WIDTH).text, "├");

  s.send("4\r");
  ASSERT_TRUE(s.wait_for_input());
  const std::string shown_back =
      " Il 150624: " + std::string(c.description) +
      blanks(DESCRIPTION_WIDTH - static_cast<int>(std::string(c.description).size())) +
      " (-  4 giorni)";
  EXPECT_EQ(s.row_text(row + 3), shown_back) << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("150624", c.description, "4"));
}

INSTANTIATE_TEST_SUITE_P(MemoEntry, LongDate,
                         testing::Values(LongDateCase{"7_characters", "1506249", ""},
                                         LongDateCase{"8_characters", "15062498", "8"},
                                         LongDateCase{"12_characters", "150624_Spesa", "Spesa"}),
                         param_name);

// --- Lines longer than a field ------------------------------------------------------

TEST(MemoEntryOverflow, ThirtySixthDescriptionCharacterLostTheRestIsTheNotice) {
  const std::string description = "Riunione di condominio, sala grande";
  ASSERT_EQ(description.size(), size_t(DESCRIPTION_WIDTH));
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send("150624\r");
  wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH);
  s.send(description + "Z12\r");
  // The notice field took "12" without waiting: nothing was echoed in it.
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_TRUE(field_at(s, row + 2, 1, NOTICE_PROMPT, NOTICE_WIDTH, false));
  EXPECT_EQ(s.row_text(row + 3), " Il 150624: " + description + " (- 12 giorni)")
      << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("150624", description, "12"));
}

TEST(MemoEntryOverflow, FourthNoticeCharacterLostTheNewlineEndsTheNextDate) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  const int row = enter_memo(s, "150624", "Dentista", "1234", "S");
  // The newline left behind is the next date field's whole input: the
  // run ends without waiting.
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("150624", "Dentista", "123")}));
  const int scrolled = static_cast<int>(s.scrollback().size());
  EXPECT_EQ(s.row_text(row + 4 - scrolled), " Il 150624: Dentista" + blanks(27) + " (-123 giorni)")
      << s.screen_dump();
  EXPECT_TRUE(field_at(s, row + 8 - scrolled, 1, DATE_PROMPT, DATE_WIDTH, false));
}

TEST(MemoEntryOverflow, NoticeLeftoverIsReadByTheNextDateField) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  const int row = enter_memo(s, "150624", "Dentista", "12345", "N");
  // "5" is a date of one character: the prompt comes again where the
  // silent field left the cursor, on the first cell of the date box.
  ASSERT_TRUE(s.wait_for_input());
  const int date_row = row + 8 - static_cast<int>(s.scrollback().size());
  EXPECT_TRUE(field_at(s, date_row, FIRST_CELL, DATE_PROMPT, DATE_WIDTH)) << s.screen_dump();
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  EXPECT_EQ(dir.read_file("Memoria.dat"), "");
}

// --- Typed characters beyond ASCII -----------------------------------------------------

struct TypedTextCase {
  const char* name;
  const char* typed;   // UTF-8, as the terminal sends it
  const char* stored;  // code page 437
  const char* shown;   // the show-back, UTF-8
};

void PrintTo(const TypedTextCase& c, std::ostream* out) { *out << c.name; }

class TypedText : public testing::TestWithParam<TypedTextCase> {};

TEST_P(TypedText, StoredInCodePage437OneCharacterEach) {
  const TypedTextCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  const int row = enter_memo(s, "150624", c.typed, "7", "");
  const std::string shown = c.shown;
  // A character counted twice would push the end of the text out of the
  // description and the 7 out of the notice.
  EXPECT_EQ(s.text_at(row + 4, 1, 12 + DESCRIPTION_WIDTH + 14),
            " Il 150624: " + shown +
                blanks(DESCRIPTION_WIDTH - static_cast<int>(std::string(c.stored).size())) +
                " (-  7 giorni)")
      << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("150624", c.stored, "7"));
}

INSTANTIATE_TEST_SUITE_P(
    MemoEntry, TypedText,
    testing::Values(
        // 35 characters, 43 bytes of UTF-8: the description fills exactly.
        TypedTextCase{"accented_letters",
                      "Perch\u00e9 \u00e8 gi\u00e0 cos\u00ec tardi? Caff\u00e8 \u00e8 ok",
                      "Perch\x82 \x8A gi\x85 cos\x8D tardi? Caff\x8A \x8A ok",
                      "Perch\u00e9 \u00e8 gi\u00e0 cos\u00ec tardi? Caff\u00e8 \u00e8 ok"},
        TypedTextCase{"without_code_page_437_form", "Costa 5\u20ac a Gy\u0151r", "Costa 5? a Gy?r",
                      "Costa 5? a Gy?r"},
        // The terminal's Backspace takes back the whole two-byte character.
        TypedTextCase{"backspace_after_an_accented_letter", "Caff\u00e8\177e", "Caffe", "Caffe"}),
    param_name);

// Beside the confirmation, the characters stored as "?" are named by their
// Unicode numbers: the console shows code page 437 text only.
TEST(TypedTextReplaced, IsNamedBeforeTheConfirmation) {
  TempDir dir;
  Session s(scadorin({}, dir.path()));
  const int row = enter_memo(s, "010124", "Citt\u00e0 \u65e5\u672c", "", "");
  EXPECT_EQ(s.row_text(row + 4),
            " Il 010124: Citt\u00e0 ??" + blanks(DESCRIPTION_WIDTH - 8) + " (-    giorni)")
      << s.screen_dump();
  // The tab after the attribute reset: the tab counter counted its "[0m".
  EXPECT_EQ(s.row_text(row + 5),
            blanks(8 - 3 + 1) + "Caratteri sostituiti con \"?\": U+65E5 U+672C")
      << s.screen_dump();
  EXPECT_EQ(s.row_text(row + 7), blanks(25) + "Confermi ?") << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("010124", "Citt\x85 ??", ""));
}

// A date asked again leaves its characters behind: the memo typed next
// names none, and a typed "?" is no replacement.
TEST(TypedTextReplaced, NothingIsSaidOfADateAskedAgain) {
  TempDir dir;
  Session s(scadorin({}, dir.path()));
  wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send("\u65e5\u672c\r");
  enter_memo(s, "010124", "Euro?", "", "");
  EXPECT_EQ(s.screen_text().find("Caratteri sostituiti"), std::string::npos) << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("010124", "Euro?", ""));
}

// --- Special keys typed in a field -----------------------------------------------------

// The terminal hands a field the escape sequences of special keys as typed
// text, and Ctrl-V Ctrl-Z a literal 0x1A, which would end the file for every
// later reader. None of them reaches the record or counts against the width.
TEST(MemoEntryKeys, SpecialKeysAndEndOfTextNeverReachTheRecord) {
  const std::string description = "Riunione di condominio, sala grande";
  ASSERT_EQ(description.size(), size_t(DESCRIPTION_WIDTH));
  const std::string ctrl_v_ctrl_z = "\x16\x1a";
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  const int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send("15" + std::string(keys::left) + std::string(keys::left) + "06" +
         std::string(keys::function_key(1)) + "24\r");
  wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH);
  s.send(std::string(keys::del) + description.substr(0, 10) + ctrl_v_ctrl_z +
         std::string(keys::home) + description.substr(10, 20) + std::string(keys::escape) +
         description.substr(30) + std::string(keys::function_key(12)) + std::string(keys::up) +
         "\r");
  // Every character of the description counted once: the notice still waits.
  wait_in_field(s, NOTICE_PROMPT, NOTICE_WIDTH);
  s.send("7" + std::string(keys::page_down) + ctrl_v_ctrl_z + "\r");
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_EQ(s.row_text(row + 4), " Il 150624: " + description + " (-  7 giorni)")
      << s.screen_dump();
  confirm_and_expect_stored(s, dir, memo_record("150624", description, "7"));
}

// --- Appending to a file written elsewhere ------------------------------------------

struct FileEndCase {
  const char* name;
  std::string before;  // after the first record
  std::string mended;  // what stays of it before a record appended
  std::string kept;    // and after it: a 0x1A with more after it, as it was
};

void PrintTo(const FileEndCase& c, std::ostream* out) { *out << c.name; }

class AppendAfterFileEnd : public testing::TestWithParam<FileEndCase> {};

TEST_P(AppendAfterFileEnd, NewMemoIsListedAsAMemoOfItsOwn) {
  const FileEndCase& c = GetParam();
  const std::string old_memo = memo_record("010124", "Capodanno", "0");
  // A notice of the field's full width takes its newline with it, so the
  // next date field still waits.
  const std::string new_memo = memo_record("150624", "Nuovo", "365");
  TempDir dir;
  dir.write_file("Memoria.dat", old_memo + c.before);
  {
    Session s(scadorin({}, dir.path()));
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_TRUE(listed_at(s, FIRST_MEMO_ROW, listed_line(old_memo)));
    EXPECT_EQ(s.row_text(FIRST_MEMO_ROW + 1), "") << s.screen_dump();
    enter_memo(s, "150624", "Nuovo", "365", "S");
    ASSERT_TRUE(s.wait_for_input());
    s.send(keys::enter);
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  }
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            old_memo + c.mended + with_dos_line_ends({new_memo}) + c.kept);
  EXPECT_FALSE(dir.exists("$.$"));

  Session again(scadorin({}, dir.path()));
  ASSERT_TRUE(again.wait_for_input());
  EXPECT_TRUE(listed_at(again, FIRST_MEMO_ROW, listed_line(old_memo)));
  EXPECT_TRUE(listed_at(again, FIRST_MEMO_ROW + 1, listed_line(new_memo)));
  EXPECT_TRUE(field_at(again, date_prompt_row(2), 1, DATE_PROMPT, DATE_WIDTH));
  again.send(keys::enter);
  EXPECT_EQ(again.wait_for_exit(), ExitStatus::with_code(0));
}

INSTANTIATE_TEST_SUITE_P(MemoEntry, AppendAfterFileEnd,
                         // ("\x1Aj" is one byte and a letter: j is no hex digit.)
                         testing::Values(FileEndCase{"end_of_text_byte_then_junk",
                                                     "\r\n\x1Ajunk\r\n", "\r\n", "\x1Ajunk\r\n"},
                                         FileEndCase{"end_of_text_byte_right_after_the_text",
                                                     "\x1Ajunk", "\r\n", "\x1Ajunk"},
                                         FileEndCase{"end_of_text_bytes_alone", "\r\n\x1A\x1A",
                                                     "\r\n", ""},
                                         FileEndCase{"no_final_line_end", "", "\r\n", ""},
                                         FileEndCase{"line_feed_alone", "\n", "\n", ""}),
                         param_name);

// --- End of input -----------------------------------------------------------------------

struct EndOfInputCase {
  const char* name;
  Stdin source;
  const char* piped;
  const char* shown_back;  // nullptr: no memo is shown back
};

void PrintTo(const EndOfInputCase& c, std::ostream* out) { *out << c.name; }

class EndOfInput : public testing::TestWithParam<EndOfInputCase> {};

TEST_P(EndOfInput, EndsTheRunWithoutStoringAnything) {
  const EndOfInputCase& c = GetParam();
  TempDir dir;
  Launch launch = scadorin({}, dir.path());
  launch.stdin_source = c.source;
  launch.stdin_bytes = c.piped;
  Session s(launch);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  const std::string screen = s.screen_text();
  if (c.shown_back) {
    EXPECT_NE(screen.find(c.shown_back), std::string::npos) << s.screen_dump();
    EXPECT_NE(screen.find("Confermi ? No"), std::string::npos) << s.screen_dump();
  } else {
    EXPECT_EQ(screen.find("Descrizione"), std::string::npos) << s.screen_dump();
  }
  EXPECT_FALSE(dir.exists("Memoria.dat"));
}

INSTANTIATE_TEST_SUITE_P(
    MemoEntry, EndOfInput,
    testing::Values(EndOfInputCase{"stdin_dev_null", Stdin::dev_null, "", nullptr},
                    EndOfInputCase{
                        "stdin_pipe_date_and_description", Stdin::pipe, "150624\nDescr\n",
                        " Il 150624: Descr                               (-    giorni)"}),
    param_name);

TEST(MemoEntryEndOfInput, CtrlDInAFieldEndsItAndThenTheRun) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  int row = wait_in_field(s, DATE_PROMPT, DATE_WIDTH);
  s.send("150624\r");
  wait_in_field(s, DESCRIPTION_PROMPT, DESCRIPTION_WIDTH);
  s.send(keys::ctrl_d);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // Nothing was echoed: the notice prompt starts on the description box,
  // and the notice field, at end of input too, took nothing.
  const int scrolled = static_cast<int>(s.scrollback().size());
  EXPECT_TRUE(field_at(s, row + 1 - scrolled, FIRST_CELL, NOTICE_PROMPT, NOTICE_WIDTH, false));
  EXPECT_EQ(s.row_text(row + 2 - scrolled),
            " Il 150624: " + blanks(DESCRIPTION_WIDTH) + " (-    giorni)")
      << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), "");
}

// --- A memo file that cannot be written ----------------------------------------------

TEST(MemoEntryFailure, ReadOnlyMemoFileIsReportedBeforeAnyPrompt) {
  const std::string memos = with_dos_line_ends({memo_record("010124", "Capodanno", "0")});
  TempDir dir;
  dir.open_to_everyone();
  dir.write_file("Memoria.dat", memos);
  std::filesystem::permissions(dir.file("Memoria.dat"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
  Launch launch = scadorin({}, dir.path());
  launch.unprivileged = true;
  Session s(launch);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  EXPECT_TRUE(listed_at(s, FIRST_MEMO_ROW, listed_line(memo_record("010124", "Capodanno", "0"))));
  EXPECT_EQ(s.row_text(FIRST_MEMO_ROW + 2),
            blanks(9) + "Impossibile scrivere in Memoria.Dat : Permission denied !")
      << s.screen_dump();
  const std::string screen = s.screen_text();
  EXPECT_EQ(screen.find("Inserisci nuovi"), std::string::npos) << s.screen_dump();
  EXPECT_EQ(screen.find("GGMMAA"), std::string::npos) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), memos);
}

// Missing, in a directory the user cannot write: no file can be made, and
// the user hears so before typing anything.
TEST(MemoEntryFailure, ReadOnlyDirectoryIsReportedBeforeAnyPrompt) {
  TempDir dir;
  dir.open_to_everyone();
  std::filesystem::create_directory(dir.file("sola-lettura"));
  std::filesystem::permissions(dir.file("sola-lettura"), std::filesystem::perms::owner_all |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::group_exec |
                                                             std::filesystem::perms::others_read |
                                                             std::filesystem::perms::others_exec);
  Launch launch = scadorin({}, dir.file("sola-lettura"));
  launch.unprivileged = true;
  Session s(launch);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
  const std::string screen = s.screen_text();
  EXPECT_NE(screen.find("Manca il file Memoria.Dat"), std::string::npos) << s.screen_dump();
  EXPECT_NE(screen.find("Impossibile scrivere in Memoria.Dat : Permission denied !"),
            std::string::npos)
      << s.screen_dump();
  EXPECT_EQ(screen.find("GGMMAA"), std::string::npos) << s.screen_dump();
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("sola-lettura")));
}

TEST(MemoEntryFailure, FailedAppendIsReportedAndTheRunGoesOn) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());
  // The memo file's name now names something no record can be added to.
  std::filesystem::remove(dir.file("Memoria.dat"));
  std::filesystem::create_directory(dir.file("Memoria.dat"));

  const int row = enter_memo(s, "150624", "Perso", "1", "S");
  ASSERT_TRUE(s.wait_for_input());
  const int scrolled = static_cast<int>(s.scrollback().size());
  const int question_row = row + 6 - scrolled;
  EXPECT_EQ(s.row_text(question_row), blanks(25) + "Confermi ? Si") << s.screen_dump();
  EXPECT_EQ(s.row_text(question_row + 2),
            blanks(9) + "Impossibile aggiungere a Memoria.Dat : Is a directory !")
      << s.screen_dump();
  EXPECT_EQ(s.row_text(question_row + 3), blanks(9) + "Il promemoria non \u00e8 stato registrato.")
      << s.screen_dump();
  EXPECT_TRUE(field_at(s, question_row + 5, 1, DATE_PROMPT, DATE_WIDTH));
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
}

}  // namespace
