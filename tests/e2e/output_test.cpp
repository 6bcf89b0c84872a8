// What reaches standard output: plain text where no terminal reads it, no
// colour under NO_COLOR, and a screen that is whole whenever the program
// waits.

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace e2e;

// The day handed to the program as today: 15/06/24 is then 5 days ahead and 08/06/24 is 2 days
// past, the numbers the expected reports carry.
constexpr const char* TODAY = "2024-06-10";
const std::string LINE = "\u2500";  // code page 437 0xC4 under UTF-8
// The line character takes three bytes in UTF-8, so std::string(count, char) cannot repeat it. A
// count of zero gives an empty string.
std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}
// With its 16 leading blanks and the blank at its end this fills 65 columns, so an answer typed at
// the prompt starts in column 66.
const std::string PROMPT_LINE = std::string(16, ' ') + ACTION_PROMPT + " ";

// getline drops the line feeds, and text that ends in one gives no extra empty line. A missing
// line end on the last line is therefore invisible here, which is why the tests also call plain().
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The description may not be longer than DESCRIPTION_WIDTH, since the subtraction is unsigned and
// would wrap. size() counts bytes, so the columns come out right for ASCII text alone.
std::string padded(const std::string& description) {
  return description + std::string(DESCRIPTION_WIDTH - description.size(), ' ');
}

// Output counts as plain when it holds no escape, carriage return or tab and its last line is
// ended. Empty output passes, so callers compare the lines as well.
testing::AssertionResult plain(const std::string& output) {
  for (char forbidden : {'\033', '\r', '\t'}) {
    auto at = output.find(forbidden);
    // The byte is reported as a number (27, 13 or 9), because printing the control character
    // itself would garble the failure message.
    if (at != std::string::npos)
      return testing::AssertionFailure() << "byte " << int(forbidden) << " at " << at << " in:\n"
                                         << output;
  }
  if (!output.empty() && output.back() != '\n')
    return testing::AssertionFailure() << "no line end at the end of:\n" << output;
  return testing::AssertionSuccess();
}

TEST(PlainOutput, TheDailyCheckReportsThroughAPipeAsCleanLines) {
  TempDir dir;
  // Lontano is due on 1 January 2025 with 5 days of notice, far outside its window on 10 June
  // 2024. It must be missing from the report yet still be in the file afterwards.
  const std::string memos = with_dos_line_ends({memo_record("150624", "Bollo auto", "5"),
                                                memo_record("010125", "Lontano", "5"),
                                                memo_record("080624", "Assicurazione", "10")});
  dir.write_file("Memoria.dat", memos);
  Launch launch = scadorin({"-d"}, dir.path(), TODAY);
  // Each prompt meets the end of input at once and is answered "Inalterato", so the run finishes
  // without a key and has nothing to change in the file.
  launch.stdin_source = Stdin::dev_null;
  CapturedRun run = run_without_terminal(launch);

  ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_TRUE(plain(run.output));
  // The header's 80 columns and the footer's rule end with no wrap; the
  // initials of the prompt land on their own letters, the answer after it.
  const std::vector<std::string> expected = {
      repeated(LINE, 26) + " Oggi \u00E8 il 10  Giugno   2024 " + repeated(LINE, 25),
      " Il 15/06/24 :  " + padded("Bollo auto") + "  Mancano   5 giorni !",
      PROMPT_LINE + "Inalterato",
      "",
      " Il 08/06/24 :  " + padded("Assicurazione") + "  Trascorso da   2 giorni !",
      PROMPT_LINE + "Inalterato",
      "",
      "",
      "",
      "   Scadenzario controllato da:    Scadorin, il promemoria delle scadenze ",
      "",
      repeated(LINE, SCREEN_COLUMNS),
  };
  // Comparing the whole vector also catches an extra or a lost empty line. The first line adds up
  // to the full width: 26 rule characters, 29 columns of date text and 25 more rule characters.
  EXPECT_EQ(lines_of(run.output), expected);
  EXPECT_EQ(dir.read_file("Memoria.dat"), memos);
}

TEST(PlainOutput, MemoEntryListsThroughAPipeAndEndsItsLastLine) {
  TempDir dir;
  // Memo entry lists memos whether or not they are due: the second one lies decades ahead of its
  // 120 days of notice and is still expected.
  dir.write_file("Memoria.dat", with_dos_line_ends({memo_record("150624", "Bollo auto", "5"),
                                                    memo_record("311299", "Fine", "120")}));
  Launch launch = scadorin({}, dir.path(), TODAY);
  // The end of input at the first date field ends the run with status 0, so the frame of that
  // field is the last thing written.
  launch.stdin_source = Stdin::dev_null;
  CapturedRun run = run_without_terminal(launch);

  ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_TRUE(plain(run.output));
  // The tab counter counts the sequences it does not send, so every
  // column is the terminal's; the clear and the cursor position send
  // nothing, and the field's frame ends the last line.
  const std::vector<std::string> expected = {
      std::string(19, ' ') + "Scadorin, il promemoria delle scadenze ",
      "",
      std::string(20, ' ') + "Le tue scadenze, ogni giorno al login ",
      "",
      "",
      std::string(9, ' ') + "Usa:        Scadorin     per inserire nuovi promemoria ",
      std::string(9, ' ') + "Inserisci:  Scadorin -d  in Autoexec.bat ",
      "",
      "",
      std::string(6, ' ') + "Promemoria presenti: ",
      "",
      " Il 15/06/24    " + padded("Bollo auto") + std::string(13, ' ') + " (-  5 giorni) ",
      " Il 31/12/99    " + padded("Fine") + std::string(13, ' ') + " (-120 giorni) ",
      "",
      "",
      std::string(17, ' ') + "Inserisci nuovi pro-memoria: ",
      "",
      " Data   GGMMAA : \u2524      \u251C",
  };
  EXPECT_EQ(lines_of(run.output), expected);
}

TEST(PlainOutput, EachInputFieldEndsItsLineWhenTheLinesComeFromAPipe) {
  TempDir dir;
  Launch launch = scadorin({}, dir.path(), TODAY);
  launch.stdin_source = Stdin::pipe;
  // Three lines fill the three fields and then the pipe is at its end. The confirmation is
  // therefore answered "No", and the date field that follows ends the run.
  launch.stdin_bytes = "150624\nBollo auto\n  5\n";
  CapturedRun run = run_without_terminal(launch);

  ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_TRUE(plain(run.output));
  std::vector<std::string> lines = lines_of(run.output);
  // On a terminal each prompt would overwrite the field before it, as no
  // Enter is echoed; here each field ends its line.
  const std::vector<std::string> expected = {
      " Data   GGMMAA : \u2524      \u251C",
      " Descrizione   : \u2524" + std::string(DESCRIPTION_WIDTH, ' ') + "\u251C",
      " Preavviso GGG : \u2524   \u251C",
      "",
      " Il 150624: " + padded("Bollo auto") + " (-  5 giorni) ",
      "",
      std::string(25, ' ') + "Confermi ? No ",
      "",
      " Data   GGMMAA : \u2524      \u251C",
  };
  // This must stop the test when there are too few lines: the iterator arithmetic below would
  // otherwise step in front of the first one.
  ASSERT_GE(lines.size(), expected.size()) << run.output;
  // The tail alone is compared; the welcome text above it is pinned by the test before this one.
  EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(expected.size()), lines.end()),
            expected);
}

// NO_COLOR set and not empty: the same screen with no colour; bold stays.
TEST(NoColour, DropsTheColoursAndKeepsTheTextAndTheBold) {
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({memo_record("150624", "Bollo auto", "5")}));
  // Runs the daily check up to its first prompt, lets the caller inspect the live screen, and
  // returns the text as it stood before the answer. A null no_color adds no variable, while ""
  // adds one that is set but empty.
  auto screen_with = [&](const char* no_color, auto&& check) {
    Launch launch = scadorin({"-d"}, dir.path(), TODAY);
    if (no_color != nullptr) launch.environment.push_back({"NO_COLOR", no_color});
    Session s(launch);
    // EXPECT and not ASSERT, because a fatal assertion returns void and this lambda returns a
    // string.
    EXPECT_TRUE(s.wait_for_input());
    check(s);
    std::string text = s.screen_text();
    s.send("x");
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
    return text;
  };
  // Counts the cells whose foreground or background is not the default. Rows and columns start at
  // 1, and bold is not counted.
  auto colours_on_screen = [](const Session& s) {
    int coloured = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
      for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
        Cell cell = s.cell(row, column);
        if (cell.foreground != DEFAULT_COLOUR || cell.background != DEFAULT_COLOUR) ++coloured;
      }
    return coloured;
  };
  std::string coloured = screen_with(nullptr, [&](const Session& s) {
    EXPECT_EQ(s.cell(1, 1).foreground, YELLOW);
    // Shows that the counter does find colour on a normal screen; without this the zero expected
    // under NO_COLOR would prove little.
    EXPECT_GT(colours_on_screen(s), 0);
  });
  std::string empty = screen_with("", [&](const Session& s) {
    EXPECT_EQ(s.cell(1, 1).foreground, YELLOW) << "an empty NO_COLOR counts as unset";
  });
  std::string plain_screen = screen_with("1", [&](const Session& s) {
    EXPECT_EQ(colours_on_screen(s), 0) << s.screen_dump();
    EXPECT_TRUE(s.cell(1, 1).bold);
    // Row 1 is the header, row 2 is left empty by its wrap, row 3 is the report and row 4 the
    // prompt, whose first letter follows 16 blanks. The next letter must not be bold, or the
    // initial would no longer stand out.
    EXPECT_TRUE(s.cell(4, 17).bold) << "the prompt's initial E";
    EXPECT_FALSE(s.cell(4, 18).bold);
  });
  EXPECT_EQ(plain_screen, coloured);
  EXPECT_EQ(empty, coloured);
}

TEST(NoColour, TheInputFieldKeepsItsFrameWithoutTheYellowGround) {
  TempDir dir;
  Launch launch = scadorin({}, dir.path(), TODAY);
  launch.environment.push_back({"NO_COLOR", "yes"});
  Session s(launch);
  ASSERT_TRUE(s.wait_for_input());
  Position at = s.cursor();
  // The label takes 17 columns and the field 8: a frame character, six places for the date and the
  // closing frame character.
  EXPECT_EQ(s.text_at(at.row, 1, 17 + 8), " Data   GGMMAA : \u2524      \u251C") << s.screen_dump();
  for (int column = 18; column <= 23; ++column)
    EXPECT_EQ(s.cell(at.row, column).background, DEFAULT_COLOUR) << column;
  // Enter on an empty date field ends memo entry.
  s.send(std::string(keys::enter));
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
}

// TERM dumb or unset: a terminal that cannot draw (an editor's shell
// buffer, a screen reader's line view) gets the text a pipe gets, with no
// escape sequence and no cursor move, the answer after its question; the
// keys and lines still come from the terminal.
Launch on_terminal_that_cannot_draw(Launch launch, bool term_unset) {
  // An absent TERM and TERM=dumb are separate cases for the program, so callers run both where it
  // matters.
  if (term_unset)
    launch.unset_environment.push_back("TERM");
  else
    launch.environment.push_back({"TERM", "dumb"});
  return launch;
}

TEST(TerminalThatCannotDraw, TheDailyCheckAsksInPlainTextAndReadsItsKeys) {
  for (bool term_unset : {false, true}) {
    SCOPED_TRACE(term_unset ? "TERM unset" : "TERM=dumb");
    TempDir dir;
    const std::string bill = memo_record("150624", "Bollo auto", "5");
    const std::string rent = memo_record("080624", "Affitto", "10");
    dir.write_file("Memoria.dat", with_dos_line_ends({bill, rent}));
    Session s(on_terminal_that_cannot_draw(scadorin({"-d"}, dir.path(), TODAY), term_unset));
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.output().find('\033'), std::string::npos) << s.output();
    // The later rows are counted from where this report is found. row_of gives 0 when the text is
    // nowhere on the screen, hence the check that follows.
    int row = row_of(s, " Il 15/06/24 :  Bollo auto");
    ASSERT_NE(row, 0) << s.screen_dump();
    // The blank that ends the prompt is left out of the expected text, as row_text does not return
    // it.
    EXPECT_EQ(s.row_text(row + 1), PROMPT_LINE.substr(0, PROMPT_LINE.size() - 1))
        << s.screen_dump();
    // The key is sent without Enter, so the program has to read single keys even on this terminal.
    // Its answer must land on the prompt's own row.
    s.send("M");
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.row_text(row + 1), PROMPT_LINE + "Mese prossimo") << s.screen_dump();
    // Deleting takes two keys: "E" brings up the question "Elimino ?" and "s" confirms it.
    s.send("E");
    ASSERT_TRUE(s.wait_for_input());
    s.send("s");
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    // From the first report it is one row to its prompt, one empty row, one row for the second
    // report and one for its prompt: row + 4.
    EXPECT_EQ(s.row_text(row + 4), PROMPT_LINE + "Elimino ? Si") << s.screen_dump();
    EXPECT_EQ(s.output().find('\033'), std::string::npos) << s.output();
    // Reading single keys needs other terminal modes, so line input and echo must be back once the
    // program has ended.
    EXPECT_TRUE(s.canonical_with_echo());
    // A record starts with its six date digits. "M" turns 150624 into 150724 and leaves the rest
    // of the record alone, while the deleted rent memo is gone.
    EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({"150724" + bill.substr(6)}));
  }
}

TEST(TerminalThatCannotDraw, ABreakEndsTheLineWithoutASequence) {
  TempDir dir;
  const std::string memo = with_dos_line_ends({memo_record("150624", "Bollo auto", "5")});
  dir.write_file("Memoria.dat", memo);
  Session s(on_terminal_that_cannot_draw(scadorin({"-d"}, dir.path(), TODAY), false));
  ASSERT_TRUE(s.wait_for_input());
  const Position waiting = s.cursor();
  // The cursor must be waiting in the middle of a line; from column 1 the test could not show that
  // the break ends an open line.
  ASSERT_GT(waiting.column, 1) << s.screen_dump();
  s.send(keys::ctrl_c);
  // The program must die by the signal itself and not exit with a code, so that a calling shell
  // can see the interruption.
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::by_signal(SIGINT)) << s.screen_dump();
  EXPECT_EQ(s.output().find('\033'), std::string::npos) << s.output();
  EXPECT_EQ(s.cursor(), (Position{waiting.row + 1, 1})) << s.screen_dump();
  EXPECT_TRUE(s.modes_as_at_start());
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
}

TEST(TerminalThatCannotDraw, MemoEntryReadsTypedLinesAndSendsNoSequence) {
  for (bool term_unset : {false, true}) {
    SCOPED_TRACE(term_unset ? "TERM unset" : "TERM=dumb");
    TempDir dir;
    Session s(on_terminal_that_cannot_draw(scadorin({}, dir.path(), TODAY), term_unset));
    // Each field is waited for before its line is sent, so no typed text arrives ahead of the
    // prompt that reads it.
    for (std::string_view line : {"150624", "Bollo auto", "5"}) {
      ASSERT_TRUE(s.wait_for_input());
      s.send(std::string(line) + std::string(keys::enter));
    }
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_NE(row_of(s, "Confermi ?"), 0) << s.screen_dump();
    // The confirmation takes one key without Enter. The date field then comes back, and an empty
    // line there ends the run.
    s.send("S");
    ASSERT_TRUE(s.wait_for_input());
    s.send(std::string(keys::enter));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    EXPECT_NE(row_of(s, "Confermi ? Si"), 0) << s.screen_dump();
    EXPECT_EQ(s.output().find('\033'), std::string::npos) << s.output();
    // The directory started without a memo file, so this also shows that the first confirmed memo
    // creates one, with its CR LF.
    EXPECT_EQ(dir.read_file("Memoria.dat"), memo_record("150624", "Bollo auto", "5") + "\r\n");
  }
}

// Output leaves in one write per screen, so the test is that nothing drawn
// is held back when the program waits: a listing longer than the writer's
// buffer, then each due memo's report and prompt, then the answer.
TEST(WholeScreen, EverythingDrawnIsOnTheScreenWhenTheProgramWaits) {
  TempDir dir;
  std::vector<std::string> memos;
  // At 46 bytes a record with its line end, the file comes to 69,000 bytes, and the listing has
  // one line for each memo.
  for (int i = 0; i < 1500; ++i)
    memos.push_back(memo_record("150624", "Memo " + std::to_string(i), "5"));
  std::string file;
  for (const auto& memo : memos) file += memo + "\r\n";
  dir.write_file("Memoria.dat", file);

  {
    Session s(scadorin({}, dir.path(), TODAY));
    ASSERT_TRUE(s.wait_for_input());
    Position at = s.cursor();
    EXPECT_EQ(s.text_at(at.row, 1, 17), " Data   GGMMAA : ") << s.screen_dump();
    // The last memo sits five rows above the date field: two empty rows, the heading for new memos
    // and one more empty row lie between. " Il 15/06/24    " takes 16 columns and "Memo 1499"
    // takes 9.
    EXPECT_EQ(s.text_at(at.row - 5, 1, 16 + 9), " Il 15/06/24    Memo 1499") << s.screen_dump();
    s.send(std::string(keys::enter));
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  }

  // The three memos are 5, 6 and 7 days ahead with 5, 9 and 9 days of notice, so each is due and
  // brings its own prompt.
  dir.write_file("Memoria.dat", with_dos_line_ends({memo_record("150624", "Primo", "5"),
                                                    memo_record("160624", "Secondo", "9"),
                                                    memo_record("170624", "Terzo", "9")}));
  Session s(scadorin({"-d"}, dir.path(), TODAY));
  const char* reports[] = {" Il 15/06/24 :  Primo", " Il 16/06/24 :  Secondo",
                           " Il 17/06/24 :  Terzo"};
  int row = 3;  // the header's wrap leaves row 2 empty; three rows a memo
  for (const std::string report : reports) {
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.text_at(row, 1, static_cast<int>(report.size())), report) << s.screen_dump();
    EXPECT_EQ(s.row_text(row + 1), PROMPT_LINE.substr(0, PROMPT_LINE.size() - 1))
        << s.screen_dump();
    // The cursor waits just past the 65 columns of the prompt, which shows that its closing blank
    // was written too.
    EXPECT_EQ(s.cursor(), (Position{row + 1, 66}));
    s.send("x");
    row += 3;
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  // Offset 65 counts from 0 and so means column 66. The first answer is read after the run has
  // ended, to show that the later memos did not overwrite it.
  EXPECT_EQ(s.row_text(4).substr(65), "Inalterato") << s.screen_dump();
}

}  // namespace
