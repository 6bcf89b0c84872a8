// The console writer: tab counter, wrap, cursor tracking, glyphs, numbers.

#include "platform/console_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <functional>
#include <string>

namespace {

constexpr int SCREEN_WIDTH = 80;

std::string sent;
void capture(const char* bytes, std::size_t count) { sent.append(bytes, count); }

std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

class ConsoleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { start("C.UTF-8"); }
  void TearDown() override { set_console_sink(nullptr); }

  static void start(const char* locale) {
    ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr) << locale;
    init_console_writer();
    set_console_sink(capture);
    sent.clear();
  }
};

struct TabbedLine {
  const char* name;
  std::function<void()> before;  // what was written since the last CR
  std::string sequences;         // the bytes that wrote
  std::function<void()> line;
  int text_column;  // where the line's first word lands
  std::string rest;
};

TEST_F(ConsoleWriterTest, TabbedLinesLandWhereTheTabCounterPutsThem) {
  auto reset = [] { write_console_sequence("\033[%dm", 0); };
  const TabbedLine cases[] = {
      {"action prompt", reset, "\033[0m",
       [] {
         write_console_text(
             "\t\t   Elimino, Anno prossimo, Mese prossimo :  Quale ? \r");
       },
       17, "Elimino, Anno prossimo, Mese prossimo :  Quale ? \r"},
      {"credits line",
       [] {
         write_console_sequence("\033[2J");
         write_console_sequence("\033[%d;%df", 3, 1);
         write_console_sequence("\033[%dm", 1);
       },
       "\033[2J\033[H\033[3;1f\033[1m",
       [] { write_console_text("\t\t      %s \n", "Credits"); }, 20,
       "Credits \r\n"},
      {"memo list heading", reset, "\033[0m",
       [] { write_console_text("\t Promemoria presenti: \n\n"); }, 7,
       "Promemoria presenti: \r\n\r\n"},
      {"missing file after reset", reset, "\033[0m",
       [] { write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n"); },
       23, "Manca il file Memoria.Dat ! \r\n\r\n"},
      {"missing file from program start", [] {}, "",
       [] { write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n"); },
       26, "Manca il file Memoria.Dat ! \r\n\r\n"},
      {"tabbed line after a newline",
       [reset] {
         reset();
         write_console_text("\n");
       },
       "\033[0m\r\n",
       [] { write_console_text("\t\t Inserisci nuovi pro-memoria: \n"); }, 18,
       "Inserisci nuovi pro-memoria: \r\n"},
  };
  for (const TabbedLine& c : cases) {
    SCOPED_TRACE(c.name);
    start("C.UTF-8");
    c.before();
    c.line();
    // The sequences do not move the cursor, so the spaces sent give the column.
    EXPECT_EQ(sent, c.sequences + spaces(c.text_column - 1) + c.rest);
    EXPECT_EQ(sent.find('\t'), std::string::npos);
  }
}

TEST_F(ConsoleWriterTest, TabCounterCountsSequenceBytesAndSkipsEscAndLineFeed) {
  write_console_sequence("\033[%d;%df", 12, 34);  // "[12;34f": 7 bytes
  EXPECT_EQ(console_tab_counter(), 7u);
  write_console_text("ab");
  EXPECT_EQ(console_tab_counter(), 9u);
  write_console_text("\t");  // to 16: 7 spaces
  EXPECT_EQ(console_tab_counter(), 16u);
  write_console_text("\t");  // a multiple of 8: a full tab
  EXPECT_EQ(console_tab_counter(), 24u);
  EXPECT_EQ(sent, "\033[12;34fab" + spaces(7 + 8));
  write_console_text("x\r");
  EXPECT_EQ(console_tab_counter(), 0u);
  EXPECT_EQ(console_column(), 1);
}

TEST_F(ConsoleWriterTest, WrapsAfterColumnEightyWithoutTouchingTheTabCounter) {
  const std::string full_line(SCREEN_WIDTH, 'x');
  write_console_text("%s", full_line.c_str());
  EXPECT_EQ(sent, full_line + "\r\n");
  EXPECT_EQ(console_column(), 1);
  EXPECT_EQ(console_tab_counter(), unsigned(SCREEN_WIDTH));

  // The counter still holds 80 + 1: the tab gives 7 spaces, not the 8 a
  // fresh row would.
  sent.clear();
  write_console_text("y\t|");
  EXPECT_EQ(sent, "y" + spaces(7) + "|");

  // An 80-character line and "\n" leave an empty row; 79 and "\n" do not.
  start("C.UTF-8");
  write_console_text("%s\n", full_line.c_str());
  EXPECT_EQ(sent, full_line + "\r\n\r\n");
  start("C.UTF-8");
  write_console_text("%s\n", full_line.substr(1).c_str());
  EXPECT_EQ(sent, full_line.substr(1) + "\r\n");

  // A tab that crosses column 80 wraps in the middle of its spaces: after
  // "[78C" the counter is 4 and the cursor in column 79.
  start("C.UTF-8");
  write_console_sequence("\033[%dC", SCREEN_WIDTH - 2);
  write_console_text("\tz");
  EXPECT_EQ(sent, "\033[78C" + spaces(2) + "\r\n" + spaces(2) + "z");
  EXPECT_EQ(console_column(), 4);
}

TEST_F(ConsoleWriterTest, FollowsTheCursorThroughItsSequences) {
  struct Move {
    const char* name;
    std::function<void()> write;
    int column;
  };
  const Move moves[] = {
      {"text", [] { write_console_text("abc"); }, 4},
      {"forward", [] { write_console_sequence("\033[%dC", 16); }, 20},
      {"back", [] { write_console_sequence("\033[%dD", 7); }, 13},
      {"back past the edge", [] { write_console_sequence("\033[%dD", 99); }, 1},
      {"forward past the edge", [] { write_console_sequence("\033[%dC", 99); },
       SCREEN_WIDTH},
      {"position", [] { write_console_sequence("\033[%d;%df", 3, 9); }, 9},
      {"attribute", [] { write_console_sequence("\033[%dm", 33); }, 9},
      {"clear", [] { write_console_sequence("\033[2J"); }, 1},
  };
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    move.write();
    EXPECT_EQ(console_column(), move.column);
  }

  // The action prompt's overprint: forward to 66 and the rest of the row is
  // 15 columns, the 15th wraps.
  start("C.UTF-8");
  write_console_text("\r");
  write_console_sequence("\033[%dC", 65);
  write_console_text("%s", std::string(15, 'q').c_str());
  EXPECT_EQ(sent, "\r\033[65C" + std::string(15, 'q') + "\r\n");
}

TEST_F(ConsoleWriterTest, ClearScreenHomesTheCursorAndCountsOnlyItsOwnBytes) {
  write_console_text("abc");
  write_console_sequence("\033[2J");
  EXPECT_EQ(sent, "abc\033[2J\033[H");
  EXPECT_EQ(console_tab_counter(), 3u + 3u);
  EXPECT_EQ(console_column(), 1);
}

TEST_F(ConsoleWriterTest, ControlBytesFromDataShowAsGlyphsInOneColumnEach) {
  write_console_text("%s|%c%c", "a\033[31mb\a\rc\td\x7f", 0, '\x1a');
  EXPECT_EQ(sent, "a\u2190[31mb\u2022\u266Ac\u25CBd\u2302| \u2192");
  EXPECT_EQ(console_column(), 1 + 13 + 1 + 2);
  EXPECT_EQ(console_tab_counter(), 16u);

  // The record's own line end still ends the line.
  sent.clear();
  write_console_text("%s", "one\ntwo");
  EXPECT_EQ(sent, "one\r\ntwo");
  EXPECT_EQ(console_column(), 4);
}

TEST_F(ConsoleWriterTest, ControlBytesInAFormatOtherThanLayoutAreGlyphs) {
  write_console_text("x\033[1my\a\v");
  EXPECT_EQ(sent, "x\u2190[1my\u2022\u2642");
  EXPECT_EQ(sent.find('\033'), std::string::npos);
}

TEST_F(ConsoleWriterTest, FormatsNumbersLikePrintf) {
  struct Number {
    std::function<void()> write;
    const char* shown;
  };
  const Number numbers[] = {
      {[] { write_console_text("%2i|", 5); }, " 5|"},
      {[] { write_console_text("%4i|", -12); }, " -12|"},
      {[] { write_console_text("%3u|", 7u); }, "  7|"},
      {[] { write_console_text("%u", UINT_MAX); }, "4294967295"},
      {[] { write_console_text("%d", INT_MIN); }, "-2147483648"},
      {[] { write_console_text("%d", 0); }, "0"},
      {[] { write_console_text("%5s|%2s|%3c|", "ab", "long", 'z'); }, "   ab|long|  z|"},
      {[] { write_console_text("100%%"); }, "100%"},
      {[] { write_console_text("%2i", 123); }, "123"},
  };
  for (const Number& number : numbers) {
    sent.clear();
    number.write();
    EXPECT_EQ(sent, number.shown);
  }
}

TEST_F(ConsoleWriterTest, CodePage437TextFollowsTheLocale) {
  write_console_text("\xC4\x8A\xB4\xC3");
  EXPECT_EQ(sent, "\u2500\u00E8\u2524\u251C");
  EXPECT_EQ(console_column(), 5);

  start("C");
  write_console_text("\xC4\x8A\xB4\xC3%s", "\x1b\x8a");
  EXPECT_EQ(sent, "??????");
  EXPECT_EQ(console_column(), 7);
}

TEST_F(ConsoleWriterTest, LineEchoPutsTheCursorAtTheStartOfARow) {
  write_console_text("Data: ");
  note_line_echoed();
  EXPECT_EQ(console_column(), 1);
  EXPECT_EQ(console_tab_counter(), 0u);
}

TEST_F(ConsoleWriterTest, ALongListingReachesTheSinkWhole) {
  // More than one output buffer in a single formatted write.
  const std::string row(SCREEN_WIDTH - 1, 'm');
  std::string text;
  for (int i = 0; i < 2000; ++i) text += row + "\n";
  write_console_text("%s", text.c_str());
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += row + "\r\n";
  EXPECT_EQ(sent, expected);
}

}  // namespace
