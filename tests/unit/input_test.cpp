// Keys and typed lines, from pipes and from a pseudo-terminal.

#include "platform/input.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/console_writer.h"

namespace {

void ignore_output(const char*, std::size_t) {}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    init_console_writer();
    set_console_sink(ignore_output);
    ASSERT_EQ(pipe(fds_), 0);
  }
  void TearDown() override {
    set_input_fd(0);
    close_writer();
    close(fds_[0]);
    set_console_sink(nullptr);
  }

  // The bytes typed, then the end of input unless keep_open.
  void type(const std::string& bytes, bool keep_open = false) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (!keep_open) close_writer();
    set_input_fd(fds_[0]);
  }
  void more(const std::string& bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_writer() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

  int fds_[2] = {-1, -1};
};

// One table case's typed bytes, then the end of input, as the input while
// it lives.
class TypedInput {
 public:
  explicit TypedInput(const std::string& typed) {
    EXPECT_EQ(pipe(fds_), 0);
    EXPECT_EQ(write(fds_[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(fds_[1]);
    set_input_fd(fds_[0]);
  }
  ~TypedInput() { close(fds_[0]); }
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;

 private:
  int fds_[2] = {-1, -1};
};

std::vector<int> keys_until_end() {
  std::vector<int> keys;
  for (int key; (key = read_platform_key()) != INPUT_END;) keys.push_back(key);
  return keys;
}

std::vector<int> line_characters_until_end() {
  std::vector<int> characters;
  for (int c; (c = read_line_character()) != INPUT_END;) characters.push_back(c);
  return characters;
}

TEST_F(InputTest, KeySequencesBecomeDosKeys) {
  struct Case {
    const char* typed;
    std::vector<int> keys;
  };
  const Case cases[] = {
      {"\x1bOP", {0, 59}},                 // F1, SS3 form
      {"\x1b[11~", {0, 59}},               // F1, tilde form
      {"\x1b[[A\x1b[[E", {0, 59, 0, 63}},  // linux console F1, F5
      {"\x1bOS\x1b[15~", {0, 62, 0, 63}},
      {"\x1b[17~\x1b[21~", {0, 64, 0, 68}},  // F6, F10
      {"\x1b[23~\x1b[24~", {0, 133, 0, 134}},
      {"\x1b[A\x1b[B\x1b[D\x1b[C", {0, 72, 0, 80, 0, 75, 0, 77}},
      {"\x1bOA\x1bOH\x1bOF", {0, 72, 0, 71, 0, 79}},
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~", {0, 71, 0, 79, 0, 71, 0, 79, 0, 71, 0, 79}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0, 82, 0, 83, 0, 73, 0, 81}},
      {"\x1b[1;5A\x1b[3;2~\x1b[1;2P", {0, 72, 0, 83, 0, 59}},  // modifiers
      {"\x1b[99~x\x1b[200qy", {'x', 'y'}},                     // unknown: swallowed whole
      {"\x1b", {27}},
      {"\x1bS", {27, 'S'}},  // Escape, then a key of its own
      {"\r\n", {13, 13}},
      {"\x7f\b", {8, 8}},
      {"sN ", {'s', 'N', ' '}},
      {"\xc3\xa8\xe2\x94\x80", {0x8A, 0xC4}},
      {"\xe2\x82\xac", {'?'}},  // no code page 437 form
      {"\xc3x", {'?', 'x'}},    // broken sequence keeps the next key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    TypedInput input(c.typed);
    EXPECT_EQ(keys_until_end(), c.keys);
  }
}

TEST_F(InputTest, NulKeyIsZeroThenItsScanCode) {
  type(std::string("\0a", 2));
  EXPECT_EQ(keys_until_end(), (std::vector<int>{0, 3, 'a'}));
}

TEST_F(InputTest, EndOfInputIsStickyAndDoesNotWait) {
  type("k");
  EXPECT_EQ(read_platform_key(), 'k');
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(read_platform_key(), INPUT_END);
    ASSERT_EQ(read_line_character(), INPUT_END);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(InputTest, LoneEscapeWaitsBrieflyForMore) {
  type("\x1b", true);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(read_platform_key(), 27);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  EXPECT_LT(waited, std::chrono::milliseconds(1000));
  more("\x1b[B");
  EXPECT_EQ(read_platform_key(), 0);
  EXPECT_EQ(read_platform_key(), 80);
}

TEST_F(InputTest, KeysLeaveTheRestOfTheInputToTheLineReader) {
  type("S\x1b[3~line\n");
  EXPECT_EQ(read_platform_key(), 'S');
  EXPECT_EQ(read_platform_key(), 0);
  EXPECT_EQ(read_platform_key(), 83);
  EXPECT_EQ(line_characters_until_end(), (std::vector<int>{'l', 'i', 'n', 'e', '\n'}));
}

// Reads as the steps say: 'l' a line to its end, a digit that many line
// characters (a field that fills up), 'k' one key. Tells what each read
// gave: line characters as they are, "$" where a line read met the end of
// input, a key in braces (a printable one as itself, a scan code after 0 as
// its number).
std::string read_script(const char* steps) {
  std::string seen;
  bool scan_code_next = false;
  for (const char* step = steps; *step != '\0'; ++step) {
    if (*step == 'k') {
      int key = read_platform_key();
      bool printable = key > ' ' && key < 0x7F && !scan_code_next;
      seen += "{" + (printable ? std::string(1, char(key)) : std::to_string(key)) + "}";
      scan_code_next = key == 0 && !scan_code_next;
      continue;
    }
    int wanted = *step == 'l' ? -1 : *step - '0';
    for (int taken = 0; taken != wanted; ++taken) {
      int c = read_line_character();
      if (c == INPUT_END) {
        seen += "$";
        break;
      }
      seen += static_cast<char>(c);
      if (c == '\n' && wanted < 0) break;
    }
  }
  return seen;
}

TEST_F(InputTest, LinesAndKeysShareOneStream) {
  struct Case {
    const char* typed;
    const char* steps;
    const char* seen;
  };
  const Case cases[] = {
      // What the line reads took beyond their line ends is the keys'.
      {"010727\nProva\n15\nS", "lllk", "010727\nProva\n15\n{S}"},
      {"a\nsx\x1b[3~\x1b", "lkkkkk", "a\n{s}{x}{0}{83}{27}"},
      {"a\n\xc3\xa8\xe2\x94\x80", "lkk", "a\n{138}{196}"},
      {"1\nN2\nS", "lklk", "1\n{N}2\n{S}"},
      // What a key read leaves is the next line read's.
      {"\x1bline\n", "kl", "{27}line\n"},
      {"\xc3x\n", "kl", "{?}x\n"},
      {"N\x1b[Bdate\nS", "kkklk", "{N}{0}{80}date\n{S}"},
      // The rest of a line a full field ended inside is the next field's,
      // as typing it would be; the key comes after it.
      {"1234\nS", "4kl", "1234{S}\n"},
      {"12345\nN5\n", "4kll", "1234{N}5\n5\n"},
      // The end of input after a mixed script: no key, and an ended line.
      {"d\nN", "lkkl", "d\n{N}{-1}$"},
      {"d\n\x1b[", "lkl", "d\n{-1}$"},
      {"d\n\xe2\x94", "lkl", "d\n{?}$"},
      {"12", "3kl", "12${-1}$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)) + " read as " + c.steps);
    TypedInput input(c.typed);
    EXPECT_EQ(read_script(c.steps), c.seen);
  }
}

// Pieces of one key or character on either side of the line/key boundary,
// with the rest still to come through the pipe.
TEST_F(InputTest, AKeySplitBetweenALineReadAndTheDescriptorIsOneKey) {
  type("line\n\x1b[", true);
  EXPECT_EQ(read_script("l"), "line\n");
  more("3~ok\n\xc3");
  EXPECT_EQ(read_script("kkl"), "{0}{83}ok\n");
  more("\xa8");
  EXPECT_EQ(read_script("k"), "{138}");
}

TEST_F(InputTest, ACharacterAKeyReadGaveBackIsCompletedByTheLineRead) {
  type("\x1b\xc3", true);
  EXPECT_EQ(read_platform_key(), 27);
  more("\xa8\n");
  close_writer();
  EXPECT_EQ(line_characters_until_end(), (std::vector<int>{0x8A, '\n'}));
}

TEST_F(InputTest, TheRestOfALineInProgressIsReadOnBeforeAKeyIsTaken) {
  type("12345", true);
  EXPECT_EQ(read_script("4"), "1234");
  more("\nS");
  close_writer();
  EXPECT_EQ(read_script("kll"), "{S}5\n$");
}

TEST_F(InputTest, LinesArriveAsCodePage437) {
  type("ab\xc3\xa8\n\xe2\x82\xac\t\n\nlast");
  EXPECT_EQ(line_characters_until_end(),
            (std::vector<int>{'a', 'b', 0x8A, '\n', '?', '\t', '\n', '\n', 'l', 'a', 's', 't'}));
  EXPECT_EQ(read_line_character(), INPUT_END);
}

TEST_F(InputTest, KeySequencesAndEndOfTextAreDroppedFromLines) {
  struct Case {
    const char* typed;
    const char* line;
  };
  const Case cases[] = {
      {"ab\x1b[Dc\n", "abc\n"},                     // Left inside the text
      {"\x1b[D\x1b[D12\n", "12\n"},                 // at the start
      {"\x1bOPx\x1b[15~y\x1b[24~\n", "xy\n"},       // F1, F5, F12
      {"\x1b[3~\x1b[1;5A\x1b[[Az\x1bOH\n", "z\n"},  // Delete, Ctrl-Up, linux F1, Home
      {"a\032b\032\n", "ab\n"},                     // Ctrl-V Ctrl-Z
      {"a\x1b\n\x1b\x1b\n", "a\n\n"},               // lone Escapes
      {"\x1bx\x1b\x1b[C!\n", "x!\n"},               // Escape then a letter of its own
      {"\x1b[2\xc3\xa8\n", "\x8A\n"},               // a broken-off sequence
      {"\x1b[\nok\n", "\nok\n"},                    // no sequence runs over a line end
      {"\t\x7f\x01\n", "\t\x7f\x01\n"},             // other control bytes stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    TypedInput input(c.typed);
    std::vector<int> expected;
    for (const char* p = c.line; *p != '\0'; ++p)
      expected.push_back(static_cast<unsigned char>(*p));
    EXPECT_EQ(line_characters_until_end(), expected);
  }
}

TEST_F(InputTest, AKeySequenceSplitAcrossReadsIsDroppedWhole) {
  type("ab\x1b[1", true);
  EXPECT_EQ(read_line_character(), 'a');
  EXPECT_EQ(read_line_character(), 'b');
  more(";2Dc\x1b");
  EXPECT_EQ(read_line_character(), 'c');
  more("OPd\n");
  close_writer();
  EXPECT_EQ(line_characters_until_end(), (std::vector<int>{'d', '\n'}));
}

TEST_F(InputTest, ACharacterSplitAcrossReadsIsKeptWhole) {
  type("x\xc3", true);
  EXPECT_EQ(read_line_character(), 'x');
  more("\xa8\n");
  EXPECT_EQ(read_line_character(), 0x8A);
  EXPECT_EQ(read_line_character(), '\n');
  more("\xe2\x94");
  close_writer();
  EXPECT_EQ(line_characters_until_end(), std::vector<int>{'?'});
}

TEST_F(InputTest, LinesFromAPipeEchoNothing) {
  write_console_text("Data: ");
  type("010125\n");
  EXPECT_EQ(read_line_character(), '0');
  EXPECT_EQ(console_column(), 7);
}

// A pseudo-terminal: the slave is the program's terminal, the master types.
class TerminalInputTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    set_input_fd(slave_);
  }
  void TearDown() override {
    set_input_fd(0);
    close(master_);
    close(slave_);
    InputTest::TearDown();
  }
  void type_on_terminal(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  tcflag_t local_modes() const {
    termios modes;
    EXPECT_EQ(tcgetattr(slave_, &modes), 0);
    return modes.c_lflag;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(TerminalInputTest, KeysAreReadWithoutEnterAndTheModeIsRestored) {
  const tcflag_t before = local_modes();
  ASSERT_TRUE(before & ICANON);
  type_on_terminal("x\x1b[21~");  // no Enter: canonical mode would wait
  EXPECT_EQ(read_platform_key(), 'x');
  EXPECT_EQ(local_modes(), before);
  EXPECT_EQ(read_platform_key(), 0);
  EXPECT_EQ(read_platform_key(), 68);
  EXPECT_EQ(local_modes(), before);
}

// What is typed after a key stays in the kernel, where the terminal edits
// and echoes it as the next field's line.
TEST_F(TerminalInputTest, AKeyReadTakesNothingTypedAfterTheKey) {
  type_on_terminal("Sline\n");
  EXPECT_EQ(read_platform_key(), 'S');
  int unread = -1;
  ASSERT_EQ(ioctl(slave_, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 5);
  EXPECT_EQ(read_script("l"), "line\n");
}

TEST_F(TerminalInputTest, AnEchoedLineMovesTheWriterToANewRow) {
  write_console_text("Data: ");
  type_on_terminal("12\xc3\xa8\n");
  EXPECT_EQ(read_line_character(), '1');
  EXPECT_EQ(console_column(), 1);
  EXPECT_EQ(console_tab_counter(), 0u);
  EXPECT_EQ(read_line_character(), '2');
  EXPECT_EQ(read_line_character(), 0x8A);
  EXPECT_EQ(read_line_character(), '\n');
}

}  // namespace
