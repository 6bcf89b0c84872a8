// The console writer: tab counter, wrap, cursor tracking, glyphs, numbers.

#include "platform/console_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "tests/support/screen_texts.h"

namespace {

// The width the expected texts are built with. It has to equal the writer's own wrap column, and
// as a multiple of 8 it leaves the tab counter on a tab stop after a full row.
constexpr int SCREEN_WIDTH = 80;

// What the sink has received since the last clear. Both capture() and count_delivery() append to
// it, so a test that starts again has to empty it before it compares.
std::string sent;
// The bytes come with a count and are appended by it, so a NUL among them would be kept and would
// show up in a comparison.
void capture(const char* bytes, std::size_t count) { sent.append(bytes, count); }

std::string spaces(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// A format made at run time, as none of the system's is.
void write_format(const char* format, ...) {
  // The arguments travel as a va_list, so the format can be a string put together while the test
  // runs. The plain text cases use this to place a very long text in the format itself, not in a
  // "%s" argument.
  va_list arguments;
  va_start(arguments, format);
  write_console_text_list(format, arguments);
  va_end(arguments);
}

// Each test begins with a fresh writer in a UTF-8 locale whose output lands in `sent`. Tests that
// need another locale, other options or a zeroed state call start() again halfway.
class ConsoleWriterTest : public ::testing::Test {
 protected:
  void SetUp() override { start("C.UTF-8"); }
  // Detaches capture(), so that later output does not go on being added to this fixture's string.
  void TearDown() override { set_console_sink(nullptr); }

  // Puts the writer at column 1 with a tab counter of 0. The locale comes before the
  // initialisation because the bytes sent for a glyph depend on it, and `sent` is emptied last, so
  // only what the test writes is compared. A failed ASSERT leaves only this function: the calling
  // test goes on.
  static void start(const char* locale, ConsoleSinkOptions options = {}) {
    ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr) << locale;
    set_console_sink(capture, options);
    init_console_writer();
    sent.clear();
  }
};

// One line whose indentation depends on what came before it. The expected output is `sequences`,
// then text_column - 1 blanks, since columns count from 1, then `rest`, in which a "\n" of the
// format has become CR LF.
struct TabbedLine {
  const char* name;
  std::function<void()> before;  // what was written since the last CR
  std::string sequences;         // the bytes that wrote
  std::function<void()> line;
  int text_column;  // where the line's first word lands
  std::string rest;
};

TEST_F(ConsoleWriterTest, TabbedLinesLandWhereTheTabCounterPutsThem) {
  // "[0m" adds 3 to the tab counter, so the first tab after it gives 5 blanks instead of 8. In the
  // action prompt 5 + 8 + 3 blanks put the first word in column 17.
  auto reset = [] { write_console_sequence('m', 0); };
  const TabbedLine cases[] = {
      {"action prompt", reset, "\033[0m",
       [] { write_console_text("\t\t   %s \r", ACTION_PROMPT.c_str()); }, 17,
       ACTION_PROMPT + " \r"},
      {"credits line",
       [] {
         // The counted bytes are "[2J", "[3;1f" and "[1m": 3 + 5 + 3 = 11. The first tab goes to
         // 16 with 5 blanks, the second gives 8, and the format's own 6 make 19, hence column 20.
         write_console_sequence('J', 2);
         write_console_sequence('f', 3, 1);
         write_console_sequence('m', 1);
       },
       "\033[2J\033[H\033[3;1f\033[1m", [] { write_console_text("\t\t      %s \n", "Credits"); },
       20, "Credits \r\n"},
      {"memo list heading", reset, "\033[0m",
       [] { write_console_text("\t Promemoria presenti: \n\n"); }, 7,
       "Promemoria presenti: \r\n\r\n"},
      {"missing file after reset", reset, "\033[0m",
       [] { write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n"); }, 23,
       "Manca il file Memoria.Dat ! \r\n\r\n"},
      {"missing file from program start", [] {}, "",
       [] { write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n"); }, 26,
       "Manca il file Memoria.Dat ! \r\n\r\n"},
      {"tabbed line after a newline",
       [reset] {
         // The reset's 3 bytes do not last here: the newline is sent as CR LF, and the CR zeroes
         // the counter. Two full tabs and one blank give 17 blanks, where without the newline
         // there would be 14.
         reset();
         write_console_text("\n");
       },
       "\033[0m\r\n", [] { write_console_text("\t\t Inserisci nuovi pro-memoria: \n"); }, 18,
       "Inserisci nuovi pro-memoria: \r\n"},
  };
  for (const TabbedLine& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a counter of 0 to begin with. The one that stands for the program's start
    // writes nothing beforehand and would otherwise inherit the previous case's count.
    start("C.UTF-8");
    c.before();
    c.line();
    // The sequences do not move the cursor, so the spaces sent give the column.
    EXPECT_EQ(sent, c.sequences + spaces(c.text_column - 1) + c.rest);
    // Tabs are expanded by the writer. One sent as it is would move to the terminal's own stops,
    // which know nothing of the counted sequence bytes.
    EXPECT_EQ(sent.find('\t'), std::string::npos);
  }
}

TEST_F(ConsoleWriterTest, TabCounterCountsSequenceBytesAndSkipsEscAndLineFeed) {
  write_console_sequence('f', 12, 34);  // "[12;34f": 7 bytes
  EXPECT_EQ(console_tab_counter(), 7u);
  write_console_text("ab");
  EXPECT_EQ(console_tab_counter(), 9u);
  write_console_text("\t");  // to 16: 7 spaces
  EXPECT_EQ(console_tab_counter(), 16u);
  write_console_text("\t");  // a multiple of 8: a full tab
  EXPECT_EQ(console_tab_counter(), 24u);
  EXPECT_EQ(sent, "\033[12;34fab" + spaces(7 + 8));
  // The carriage return zeroes the counter after the "x" has been counted, and takes the cursor to
  // column 1. It is not counted itself.
  write_console_text("x\r");
  EXPECT_EQ(console_tab_counter(), 0u);
  EXPECT_EQ(console_column(), 1);
}

// The writer sends the line end itself once column 80 is filled. This automatic CR LF moves the
// cursor to column 1 but, unlike a CR or "\n" in the text, leaves the tab counter running.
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
  // With 79 characters the cursor stands in column 80 and no wrap has happened, so the "\n" gives
  // the only line end.
  write_console_text("%s\n", full_line.substr(1).c_str());
  EXPECT_EQ(sent, full_line.substr(1) + "\r\n");

  // A tab that crosses column 80 wraps in the middle of its spaces: after
  // "[78C" the counter is 4 and the cursor in column 79.
  start("C.UTF-8");
  write_console_sequence('C', SCREEN_WIDTH - 2);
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
  // The moves build on each other, with no restart between them: 4 + 16 = 20, then 20 - 7 = 13.
  // Moves too far stop at columns 1 and 80 and cause no wrap. Reordering or removing an entry
  // changes the columns expected after it.
  const Move moves[] = {
      {"text", [] { write_console_text("abc"); }, 4},
      {"forward", [] { write_console_sequence('C', 16); }, 20},
      {"back", [] { write_console_sequence('D', 7); }, 13},
      {"back past the edge", [] { write_console_sequence('D', 99); }, 1},
      {"forward past the edge", [] { write_console_sequence('C', 99); }, SCREEN_WIDTH},
      {"position", [] { write_console_sequence('f', 3, 9); }, 9},
      {"attribute", [] { write_console_sequence('m', 33); }, 9},
      {"clear", [] { write_console_sequence('J', 2); }, 1},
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
  write_console_sequence('C', 65);
  write_console_text("%s", std::string(15, 'q').c_str());
  EXPECT_EQ(sent, "\r\033[65C" + std::string(15, 'q') + "\r\n");
}

TEST_F(ConsoleWriterTest, ClearScreenHomesTheCursorAndCountsOnlyItsOwnBytes) {
  write_console_text("abc");
  // Clearing sends two sequences, since "[2J" on its own need not move the cursor. Just the first
  // is counted, so the counter is 3 for "abc" plus 3, though 6 bytes besides the ESCs follow the
  // text.
  write_console_sequence('J', 2);
  EXPECT_EQ(sent, "abc\033[2J\033[H");
  EXPECT_EQ(console_tab_counter(), 3u + 3u);
  EXPECT_EQ(console_column(), 1);
}

TEST_F(ConsoleWriterTest, ControlBytesFromDataShowAsGlyphsInOneColumnEach) {
  // The string argument shows as 13 glyphs, the "|" as one, and the two "%c" as a blank for the
  // NUL and an arrow. Tab, CR and ESC lose their effect when they come from data: each takes one
  // column and adds one to the tab counter, which therefore ends at 16 instead of being zeroed by
  // the CR.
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
  // In a format only tab, CR and LF act as layout. An ESC written there does not start a sequence;
  // write_console_sequence() is the way to send one.
  write_console_text("x\033[1my\a\v");
  EXPECT_EQ(sent, "x\u2190[1my\u2022\u2642");
  EXPECT_EQ(sent.find('\033'), std::string::npos);
}

TEST_F(ConsoleWriterTest, FormatsNumbersLikePrintf) {
  struct Number {
    std::function<void()> write;
    const char* shown;
  };
  // The width is a minimum: "%2s" with "long" and "%2i" with 123 are shown whole. INT_MIN is the
  // edge case for signs, as its magnitude does not fit in an int.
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
  // Each byte is one glyph and one column, whatever its length in the locale's encoding. Here the
  // four glyphs take 11 bytes in UTF-8, and the cursor still ends in column 5.
  write_console_text("\xC4\x8A\xB4\xC3");
  EXPECT_EQ(sent, "\u2500\u00E8\u2524\u251C");
  EXPECT_EQ(console_column(), 5);

  // The C locale's plain ASCII is taken for UTF-8.
  start("C");
  write_console_text("\xC4\x8A\xB4\xC3%s", "\x1b\x8a");
  EXPECT_EQ(sent, "\u2500\u00E8\u2524\u251C\u2190\u00E8");
  EXPECT_EQ(console_column(), 7);

  // A set without the rules and the arrow shows them as "?".
  locale_t latin1 = newlocale(LC_CTYPE_MASK, "it_IT.ISO-8859-1", nullptr);
  // The locale is probed first because start() would report a failure if it were absent, and it is
  // not installed on every system. The skip ends the test here, after the UTF-8 and C parts have
  // been checked.
  if (latin1 == nullptr) GTEST_SKIP() << "it_IT.ISO-8859-1 not generated";
  freelocale(latin1);
  start("it_IT.ISO-8859-1");
  write_console_text("\xC4\x8A\xB4\xC3%s", "\x1b\x8a");
  // Only the accented letter exists in this set, as the single byte E8. The replacements keep one
  // column each, so six glyphs end in column 7 just as in UTF-8.
  EXPECT_EQ(sent, "?\xE8???\xE8");
  EXPECT_EQ(console_column(), 7);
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

// ---- Plain text, as for a pipe ------------------------------------------------

struct PlainCase {
  const char* name;
  std::function<void()> write;
  std::string shown;  // after a flush
};

// In plain mode a line is composed before it goes out, so a CR or a cursor move can still change
// it. Columns already flushed can't be changed, and text that would land on them starts a new
// line.
TEST_F(ConsoleWriterTest, PlainTextReadsAsTheScreenWithoutSequencesOrCarriageReturns) {
  auto sequence = [](char final, int value) { write_console_sequence(final, value); };
  const std::string eighty(SCREEN_WIDTH, 'x');
  const PlainCase cases[] = {
      {"LF line ends, no wrap at column 80",
       [&] { write_console_text("%s\n%s\n", (eighty + "yz").c_str(), eighty.c_str()); },
       eighty + "yz\n" + eighty + "\n"},
      {"tabs by the tab counter, which counts the sequences not sent",
       [&] {
         // The unsent "[0m" still puts the counter at 3, so "A" gets 5 blanks. The line end zeroes
         // it and "B" gets the full 8.
         sequence('m', 0);
         write_console_text("\tA\n\tB\n");
       },
       spaces(5) + "A\n" + spaces(8) + "B\n"},
      {"attributes and a clear at the start send nothing",
       [&] {
         sequence('m', 1);
         write_console_sequence('J', 2);
         write_console_text("abc");
       },
       "abc"},
      {"a clear ends a line holding text",
       [] {
         write_console_text("abc");
         write_console_sequence('J', 2);
         write_console_text("def\n");
       },
       "abc\ndef\n"},
      {"a cursor position ends the line, the text starts at its column",
       [] {
         write_console_text("ab");
         write_console_sequence('f', 3, 5);
         write_console_text("c");
       },
       "ab\n" + spaces(4) + "c"},
      {"a carriage return and cursor moves overprint the line",
       [&] {
         // After the CR, one step forward lets "B" replace the "b" in column 2. Three more steps
         // reach column 6, where "!" replaces the "f", and the last CR puts "A" in column 1.
         write_console_text("abcdef\r");
         sequence('C', 1);
         write_console_text("B");
         sequence('C', 3);
         write_console_text("!\rA\n");
       },
       "ABcde!\n"},
      {"moving back into a field ends its line",
       [&] {
         // Five steps back from column 15 reach column 10, the first blank between the brackets.
         // The next text would overwrite the field, so the line ends there, and that text starts
         // at the left edge without being indented to column 10.
         write_console_text(" Data : [    ]");
         sequence('D', 5);
         write_console_text(" Descrizione : [");
         sequence('D', 1);
       },
       " Data : [    ]\n Descrizione : [\n"},
      {"moving past the line's end leaves blanks",
       [&] {
         write_console_text("ab");
         sequence('C', 3);
         write_console_text("c");
       },
       "ab" + spaces(3) + "c"},
      {"text over columns already sent starts a new line",
       [] {
         // The flush sends a line that isn't finished. The "X" belongs in column 1, which has gone
         // out already, so it goes on a line of its own.
         write_console_text("Quale ? ");
         flush_console();
         write_console_text("\rX\n");
       },
       "Quale ? \nX\n"},
      {"text after the columns sent goes on the same line",
       [] {
         write_console_text("Quale ? ");
         flush_console();
         write_console_text("Inalterato\n");
       },
       "Quale ? Inalterato\n"},
      {"a typed line's Enter ends the line",
       [] {
         write_console_text(" Data : ");
         flush_console();
         // The Enter a user types is echoed by the terminal and not by the writer, which has to be
         // told of it. Otherwise the second prompt would follow the first on the same line.
         note_line_echoed();
         write_console_text(" Descrizione : ");
       },
       " Data : \n Descrizione : "},
      {"memo data shows control bytes as glyphs; its line end ends the line",
       [] { write_console_text("%s|%c", "a\033b\rc\td\ne", 0); }, "a\u2190b\u266Ac\u25CBd\ne| "},
      {"code page 437 in the locale's set", [] { write_console_text("\xC4\x8A\xB4\xC3\n"); },
       "\u2500\u00E8\u2524\u251C\n"},
      {"a line too long to compose is broken, nothing lost",
       [] { write_console_text("%s", std::string(600, 'y').c_str()); },
       std::string(512, 'y') + "\n" + std::string(88, 'y')},
      {"a broken line goes on with data that holds a \"%\", then a tab",
       [] { write_console_text("%s\tz\n", (std::string(512, 'y') + "%q").c_str()); },
       std::string(512, 'y') + "\n%q" + spaces(6) + "z\n"},
      {"a tab whose blanks pass the end of a line too long is broken with them",
       [&] {
         // The counter reaches 3 + 509 = 512, a multiple of 8, so the tab is worth 8 blanks. Three
         // fill the line to 512 columns and five open the next. The text comes once in the format
         // and once as data, and both have to break alike.
         sequence('m', 0);  // the tab counter 3 ahead of the line
         write_format((std::string(509, 'y') + "\tz\n").c_str());
         sequence('m', 0);
         write_console_text("%s\tz\n", std::string(509, 'y').c_str());
       },
       std::string(509, 'y') + spaces(3) + "\n" + spaces(5) + "z\n" + std::string(509, 'y') +
           spaces(3) + "\n" + spaces(5) + "z\n"},
  };
  for (const PlainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is read after a flush, because a last line without "\n" may still be held back in
    // the buffer.
    start("C.UTF-8", {.plain = true, .buffered = true});
    c.write();
    flush_console();
    EXPECT_EQ(sent, c.shown);
  }
}

TEST_F(ConsoleWriterTest, PlainTextKeepsTheTerminalsColumnsAndTabCounter) {
  // The same writes, plain and on a terminal, leave the same state.
  auto writes = [] {
    write_console_sequence('m', 1);
    write_console_text("\t\tab\t");
    write_console_sequence('C', 7);
    write_console_text("%3u", 42u);
  };
  start("C.UTF-8");
  writes();
  int column = console_column();
  unsigned counter = console_tab_counter();
  start("C.UTF-8", {.plain = true});
  writes();
  EXPECT_EQ(console_column(), column);
  EXPECT_EQ(console_tab_counter(), counter);
}

// ---- NO_COLOR --------------------------------------------------------------

TEST_F(ConsoleWriterTest, WithoutColourOnlyTheColourAttributesAreDropped) {
  struct Attribute {
    int value;
    bool sent;
  };
  // The values lie at and just beyond the edges of the two dropped ranges: 29 and 38 around 30 to
  // 37, and 48 after 40 to 47.
  const Attribute attributes[] = {{0, true},   {1, true},   {5, true},   {29, true}, {30, false},
                                  {32, false}, {33, false}, {37, false}, {38, true}, {40, false},
                                  {43, false}, {47, false}, {48, true}};
  for (const Attribute& attribute : attributes) {
    SCOPED_TRACE(attribute.value);
    start("C.UTF-8", {.colour = false});
    write_console_sequence('m', attribute.value);
    write_console_text("\t|");
    std::string sequence = "\033[" + std::to_string(attribute.value) + "m";
    // The tab counter counts the sequence either way: the text keeps its column.
    std::string text = spaces(8 - static_cast<int>(sequence.size() - 1)) + "|";
    EXPECT_EQ(sent, attribute.sent ? sequence + text : text);
  }
}

// ---- Buffering -------------------------------------------------------------

std::vector<std::size_t> deliveries;
void count_delivery(const char* bytes, std::size_t count) {
  deliveries.push_back(count);
  sent.append(bytes, count);
}

TEST_F(ConsoleWriterTest, BufferedOutputLeavesAtAFlushOrWhenTheBufferIsFull) {
  // Installs the counting sink in place of the fixture's, and clears both records last so that
  // they hold only what follows.
  auto restart = [] {
    set_console_sink(count_delivery, {.buffered = true});
    init_console_writer();
    deliveries.clear();
    sent.clear();
  };
  restart();
  write_console_sequence('J', 2);
  write_console_text("%s\n", "one");
  write_console_sequence('m', 1);
  write_console_text("two");
  EXPECT_TRUE(deliveries.empty());
  flush_console();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(sent, "\033[2J\033[Hone\r\n\033[1mtwo");
  flush_console();
  EXPECT_EQ(deliveries.size(), 1u) << "an empty buffer sends nothing";

  // More than a buffer's worth in one write goes in full buffers, in order.
  restart();
  const std::string row(SCREEN_WIDTH - 1, 'r');
  std::string text;
  for (int i = 0; i < 2000; ++i) text += row + "\n";
  write_console_text("%s", text.c_str());
  // Checked before the flush: of the 162,000 bytes, two buffers of 65,536 have had to leave during
  // the write itself, and the rest waits for the flush.
  EXPECT_GE(deliveries.size(), 2u);
  flush_console();
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += row + "\r\n";
  // Compared as a truth value, so a mismatch does not print both long texts.
  EXPECT_TRUE(sent == expected);
  for (std::size_t size : deliveries) EXPECT_LE(size, 64u * 1024u);
}

// What the signal handlers send through the writer, to a real terminal:
// a break sends what is buffered once, then resets the attributes and ends
// the line; a stop resets them, and the resume sends again those in force.
TEST_F(ConsoleWriterTest, TheSignalHandlersLeaveTheTerminalAsTheShellWantsIt) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // The bytes as sent, without the terminal's own LF to CR LF.
  termios modes;
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  // Keeps the real standard output while the terminal's slave end takes its place. From the dup2()
  // until it is put back, the test uses EXPECT and not ASSERT, since an early return would leave
  // later tests writing to the pseudo-terminal.
  int saved_stdout = dup(STDOUT_FILENO);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_EQ(dup2(slave, STDOUT_FILENO), STDOUT_FILENO);
  set_console_sink(nullptr);
  init_console_writer();  // standard output is a terminal now
  // Drains what has arrived at the master end. Reading is non-blocking, so the loop ends when
  // nothing is left, or with an error once the slave end is closed, instead of waiting for more.
  const auto read_back = [master] {
    std::string bytes;
    char buffer[256];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) bytes.append(buffer, n);
    return bytes;
  };

  write_console_sequence('m', 1);
  write_console_sequence('m', 33);
  write_console_text("drawn");
  flush_console();
  // The text was flushed before, so the stop adds only the reset. The resume then sends 1 and 33
  // again, in the order they were set.
  suspend_console_from_signal();
  resume_console_from_signal();
  EXPECT_EQ(read_back(), "\033[1m\033[33mdrawn\033[0m\033[1m\033[33m");
  // Attribute 0 empties the list of those in force, so the last resume sends 5 alone and not 1 and
  // 33 again.
  write_console_sequence('m', 0);
  write_console_sequence('m', 5);
  write_console_text(" before the break");
  // The text is still in the buffer when the break comes. The flush after the "!" must send that
  // character only: a second copy of the text would mean the buffer was not emptied here.
  leave_console_from_signal();
  write_console_text("!");
  flush_console();
  resume_console_from_signal();

  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  close(slave);
  EXPECT_EQ(read_back(), "\033[0m\033[5m before the break\033[0m\r\n!\033[5m");
  close(master);
}

}  // namespace
