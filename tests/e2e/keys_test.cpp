// Keys and the yes/no prompt in a real terminal, through key_probe:
// `key_probe keys N` writes N read_key values, one a line; `key_probe ask`
// writes "? ", calls ask_yes_no and writes "answer=X".

#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

// What the program wrote after `prefix`, with every bold attribute removed;
// empty when nothing but repeated bold attributes followed.
std::string output_after(const Session& s, std::string_view prefix) {
  // The search takes the first occurrence of the prefix, so later repeats of it stay in the
  // returned text.
  auto at = s.output().find(prefix);
  // A missing prefix gives a text that says so. Returning an empty string here would let a caller
  // that expects "" pass although the prompt was never written.
  if (at == std::string::npos) return "<\"" + std::string(prefix) + "\" never written>";
  std::string rest = s.output().substr(at + prefix.size());
  // The bold sequence is four bytes long (escape, [, 1, m), hence the 4 in erase. The search
  // restarts at the beginning after each removal, so two bold sequences in a row leave "".
  for (auto bold = rest.find("\x1b[1m"); bold != std::string::npos; bold = rest.find("\x1b[1m")) {
    rest.erase(bold, 4);
  }
  return rest;
}

// --- ask_yes_no ----------------------------------------------------------------

struct AnswerCase {
  const char* name;
  std::string_view typed;
  const char* shown;
  char answer;
};

// GoogleTest finds this overload by argument type and prints the case name in its messages;
// without it a struct would be shown as raw bytes.
void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.name; }

class AskYesNoAnswers : public testing::TestWithParam<AnswerCase> {};

TEST_P(AskYesNoAnswers, ShowsTheAnswerInBoldAndReturnsIt) {
  const AnswerCase& c = GetParam();
  Session s(key_probe({"ask"}));
  ASSERT_TRUE(s.wait_for_input());
  // The prompt fills columns 1 and 2, so the cursor stands in column 3. The parentheses keep the
  // macro from splitting Position{1, 3} at its comma.
  EXPECT_EQ(s.cursor(), (Position{1, 3})) << s.screen_dump();

  s.send(c.typed);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  // "? " then the answer and " \n", then the caller's line.
  EXPECT_EQ(s.row_text(1), std::string("? ") + c.shown) << s.screen_dump();
  // The question mark in column 1 stays plain, while columns 3 and 4, the two letters of Si or No,
  // must be bold.
  EXPECT_FALSE(s.cell(1, 1).bold);
  EXPECT_TRUE(s.cell(1, 3).bold);
  EXPECT_TRUE(s.cell(1, 4).bold);
  EXPECT_EQ(s.row_text(2), std::string("answer=") + c.answer) << s.screen_dump();
  EXPECT_FALSE(s.cell(2, 1).bold) << "the attributes are reset after the answer";
}

// In the last case x is skipped, n gives the answer, and the s behind it must change neither the
// text shown nor the value returned.
INSTANTIATE_TEST_SUITE_P(Keys, AskYesNoAnswers,
                         testing::Values(AnswerCase{"small_s", "s", "Si", 'S'},
                                         AnswerCase{"capital_S", "S", "Si", 'S'},
                                         AnswerCase{"small_n", "n", "No", 'N'},
                                         AnswerCase{"capital_N", "N", "No", 'N'},
                                         // Keys typed ahead in one go: only the first
                                         // answer counts.
                                         AnswerCase{"x_then_n_then_s", "xns", "No", 'N'}),
                         param_name);

struct IgnoredCase {
  const char* name;
  std::string_view typed;
};

void PrintTo(const IgnoredCase& c, std::ostream* out) { *out << c.name; }

class AskYesNoIgnores : public testing::TestWithParam<IgnoredCase> {};

TEST_P(AskYesNoIgnores, EchoesNothingAndKeepsWaiting) {
  Session s(key_probe({"ask"}));
  ASSERT_TRUE(s.wait_for_input());

  s.send(GetParam().typed);
  // A second wait that succeeds shows that the program did not take the keys for an answer and
  // end.
  ASSERT_TRUE(s.wait_for_input()) << "still waiting for S or N";
  // The prompt's trailing blank is not part of the row text compared here; the cursor check on the
  // next line shows that it was written.
  EXPECT_EQ(s.row_text(1), "?") << s.screen_dump();
  EXPECT_EQ(s.cursor(), (Position{1, 3})) << s.screen_dump();
  // The raw output is checked as well as the screen, because a character echoed and then erased
  // would leave the screen looking right.
  EXPECT_EQ(output_after(s, "? "), "") << "only the bold attribute may be written again";

  // A real answer ends the program and shows that the ignored keys left nothing behind that would
  // spoil the next one.
  s.send("n");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(1), "? No");
  EXPECT_EQ(s.row_text(2), "answer=N");
}

// The last case holds four key presses in one write: x, Enter, 0 and the up arrow, whose sequence
// must be consumed whole.
INSTANTIATE_TEST_SUITE_P(
    Keys, AskYesNoIgnores,
    testing::Values(IgnoredCase{"letter_x", "x"}, IgnoredCase{"enter", keys::enter},
                    IgnoredCase{"escape", keys::escape}, IgnoredCase{"up_arrow", keys::up},
                    IgnoredCase{"f1", "\x1bOP"},
                    // Scan codes 83 and 78 would be "S" and
                    // "N": a special key is one key press.
                    IgnoredCase{"delete_key", keys::del}, IgnoredCase{"insert_key", keys::insert},
                    IgnoredCase{"page_down", keys::page_down}, IgnoredCase{"digit_0", "0"},
                    IgnoredCase{"several_at_once", "x\r0\x1b[A"}),
    param_name);

// --- read_key ------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::vector<std::string_view> typed;  // each sent once the program waits again
  // One entry for each read_key call, so a special key takes two. The size is also the count given
  // to key_probe: too few values here and the program ends before the keys are used up, too many
  // and it keeps waiting.
  std::vector<int> values;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class ReadKey : public testing::TestWithParam<KeyCase> {};

TEST_P(ReadKey, DeliversKeysAsTheDosConsoleDid) {
  const KeyCase& c = GetParam();
  Session s(key_probe({"keys", std::to_string(c.values.size())}));
  // Waiting before each piece keeps the pieces apart. With escape_then_a_later_key, x is sent
  // after the program has come back for more input, so the result is 27 and 120 and not one
  // sequence.
  for (std::string_view typed : c.typed) {
    ASSERT_TRUE(s.wait_for_input());
    s.send(typed);
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  std::string expected;
  for (int value : c.values) expected += std::to_string(value) + "\n";
  std::string shown;
  // One row more than the number of values is read, to catch an extra line. For {0, 59} rows 1 to
  // 3 give "0\n59\n\n", which is why the expected text gets one more line end below.
  for (int row = 1; row <= static_cast<int>(c.values.size()) + 1; ++row) {
    shown += s.row_text(row) + "\n";
  }
  EXPECT_EQ(shown, expected + "\n") << s.screen_dump();
}

// A plain key gives one value; a special key gives 0 and then its scan code, so {0, 59} is one
// press of F1. Different sequences for the same key must give the same pair, as the two forms of
// F1 do. The arrows are sent as up, down, left, right, which puts D before C. An accented letter
// arrives as two UTF-8 bytes but counts as one value.
INSTANTIATE_TEST_SUITE_P(
    Keys, ReadKey,
    testing::Values(
        KeyCase{"letter", {"a"}, {97}}, KeyCase{"enter_is_13", {keys::enter}, {13}},
        KeyCase{"backspace_is_8", {keys::backspace}, {8}}, KeyCase{"ctrl_h_is_8", {"\b"}, {8}},
        KeyCase{"tab", {keys::tab}, {9}}, KeyCase{"escape_alone", {keys::escape}, {27}},
        KeyCase{"escape_then_a_later_key", {keys::escape, "x"}, {27, 120}},
        KeyCase{"two_keys_in_one_write", {"ab"}, {97, 98}},
        KeyCase{"utf8_e_grave_is_cp437_8A", {"\xc3\xa8"}, {0x8A}},
        KeyCase{"utf8_u_grave_is_cp437_97", {"\xc3\xb9"}, {0x97}},
        KeyCase{"f1", {"\x1bOP"}, {0, 59}}, KeyCase{"f1_then_a_letter", {"\x1bOPx"}, {0, 59, 120}},
        KeyCase{"f1_csi_form", {"\x1b[11~"}, {0, 59}},
        KeyCase{"f2_to_f4", {"\x1bOQ\x1bOR\x1bOS"}, {0, 60, 0, 61, 0, 62}},
        KeyCase{"f5_to_f10",
                {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
                {0, 63, 0, 64, 0, 65, 0, 66, 0, 67, 0, 68}},
        KeyCase{"f11_f12", {"\x1b[23~\x1b[24~"}, {0, 133, 0, 134}},
        KeyCase{"arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {0, 72, 0, 80, 0, 75, 0, 77}},
        KeyCase{"arrows_ss3_form", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, {0, 72, 0, 80, 0, 75, 0, 77}},
        KeyCase{
            "home_end_letter_forms", {"\x1b[H\x1b[F\x1bOH\x1bOF"}, {0, 71, 0, 79, 0, 71, 0, 79}},
        KeyCase{"home_end_tilde_forms", {"\x1b[1~\x1b[4~"}, {0, 71, 0, 79}},
        KeyCase{"insert_delete", {"\x1b[2~\x1b[3~"}, {0, 82, 0, 83}},
        KeyCase{"page_up_down", {"\x1b[5~\x1b[6~"}, {0, 73, 0, 81}}),
    param_name);

// A slow link may split a sequence; its pieces within the Escape wait still
// make one key.
TEST(ReadKeySplit, SequenceSplitAcrossWritesIsStillOneKey) {
  // Two values are asked for because Delete is delivered as 0 and 83.
  Session s(key_probe({"keys", "2"}));
  ASSERT_TRUE(s.wait_for_input());
  s.send("\x1b");
  // The rest comes once the program has read the Escape and waits for more.
  ASSERT_TRUE(s.wait_until_read());
  // Sent without the wait above, both writes could arrive in a single read and the split would go
  // untested.
  s.send("[3~");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // The six characters are both values and an empty third line. An Escape taken for a key of its
  // own would put 27 first.
  EXPECT_EQ(s.screen_text().substr(0, 6), "0\n83\n\n") << s.screen_dump();
}

TEST(ReadKeyModes, KeyModeOnlyWhileReadingAndRestoredAtExit) {
  Session s(key_probe({"keys", "1"}));
  ASSERT_TRUE(s.wait_for_input());
  // The modes are taken while the program is blocked in its read, the moment at which key mode
  // must be on.
  termios reading = s.terminal_modes();
  // With ICANON off a key is delivered at once instead of after a line end; with ECHO off the
  // terminal does not print it by itself.
  EXPECT_FALSE(reading.c_lflag & ICANON);
  EXPECT_FALSE(reading.c_lflag & ECHO);
  EXPECT_TRUE(reading.c_lflag & ISIG) << "Ctrl-C must still break";

  s.send("a");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
  EXPECT_EQ(s.row_text(1), "97");
  termios after = s.terminal_modes();
  EXPECT_TRUE(after.c_lflag & ICANON);
  EXPECT_TRUE(after.c_lflag & ECHO);
  // ICRNL turns a typed carriage return into a newline, which whoever reads the terminal next
  // needs to see the end of a line.
  EXPECT_TRUE(after.c_iflag & ICRNL);
}

// --- Breaks and suspend ----------------------------------------------------------

struct BreakCase {
  const char* name;
  std::string_view typed;  // empty: send the signal instead
  // The signal the program must die by, whether it is sent directly or raised by the terminal for
  // the typed key.
  int signal_number;
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class BreakAtKeyPrompt : public testing::TestWithParam<BreakCase> {};

TEST_P(BreakAtKeyPrompt, DiesByTheSignalWithTheTerminalRestored) {
  const BreakCase& c = GetParam();
  Session s(key_probe({"keys", "1"}));
  ASSERT_TRUE(s.wait_for_input());
  // Without this precondition the checks for restored modes would also pass for a program that had
  // never changed them.
  ASSERT_FALSE(s.canonical_with_echo()) << "the key read runs in key mode";

  // A typed break goes through the terminal, which turns it into a signal because ISIG is still
  // on; the other cases signal the program directly.
  if (c.typed.empty()) {
    s.send_signal(c.signal_number);
  } else {
    s.send(c.typed);
  }
  // The status must show death by the signal itself. A handler that restored the terminal and then
  // called exit would fail here.
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::by_signal(c.signal_number)) << s.screen_dump();
  EXPECT_TRUE(s.canonical_with_echo());
  EXPECT_TRUE(s.modes_as_at_start());
  EXPECT_EQ(s.row_text(1), "") << "the break is no key";
}

INSTANTIATE_TEST_SUITE_P(Keys, BreakAtKeyPrompt,
                         testing::Values(BreakCase{"ctrl_c", keys::ctrl_c, SIGINT},
                                         BreakCase{"ctrl_backslash", "\x1c", SIGQUIT},
                                         BreakCase{"sigquit", "", SIGQUIT},
                                         BreakCase{"sigterm", "", SIGTERM},
                                         BreakCase{"sighup", "", SIGHUP}),
                         param_name);

TEST(BreakAtKeyPrompt, CtrlCAtTheYesNoPrompt) {
  Session s(key_probe({"ask"}));
  ASSERT_TRUE(s.wait_for_input());
  s.send("x");  // an ignored key first: the loop must not leave key mode behind
  ASSERT_TRUE(s.wait_for_input());
  s.send(keys::ctrl_c);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::by_signal(SIGINT)) << s.screen_dump();
  EXPECT_TRUE(s.canonical_with_echo());
  EXPECT_EQ(s.row_text(2), "") << "no answer after a break";
}

TEST(SuspendAtKeyPrompt, CtrlZRestoresTheTerminalAndResumeReadsTheKey) {
  Session s(key_probe({"keys", "1"}));
  ASSERT_TRUE(s.wait_for_input());
  ASSERT_FALSE(s.canonical_with_echo());

  s.send(keys::ctrl_z);
  ASSERT_TRUE(s.wait_until_stopped());
  EXPECT_TRUE(s.canonical_with_echo()) << "the shell gets its terminal back while stopped";

  s.send_signal(SIGCONT);
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_FALSE(s.canonical_with_echo()) << "key mode is back after the resume";

  s.send("a");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // The 97 in row 1 also shows that Ctrl-Z was not delivered as a key, which would have put 26
  // there.
  EXPECT_EQ(s.row_text(1), "97");
  EXPECT_TRUE(s.canonical_with_echo());
}

TEST(SuspendAtKeyPrompt, TheShellGetsPlainAttributesAndResumeRestoresBold) {
  Session s(key_probe({"ask"}));
  ASSERT_TRUE(s.wait_for_input());  // ask_yes_no has set bold

  s.send(keys::ctrl_z);
  ASSERT_TRUE(s.wait_until_stopped());
  // The output is copied while the program is stopped, so nothing written after the resume can
  // satisfy the check.
  const std::string stopped = s.output();
  // The attribute reset must be the very last output; text after it could still change what the
  // shell inherits.
  EXPECT_TRUE(stopped.ends_with("\033[0m")) << testing::PrintToString(stopped);

  s.send_signal(SIGCONT);
  ASSERT_TRUE(s.wait_for_input());
  s.send("s");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // The prompt is two characters long, so the answer starts in column 3.
  const int answer_column = static_cast<int>(std::string("? ").size()) + 1;
  EXPECT_EQ(s.text_at(1, answer_column, 2), "Si") << s.screen_dump();
  EXPECT_TRUE(s.cell(1, answer_column).bold) << "the answer is bold again after the resume";
}

// --- End of input ----------------------------------------------------------------

TEST(EndOfInput, ReadKeyGivesKeyNoneEveryTime) {
  Launch launch = key_probe({"keys", "3"});
  launch.stdin_source = Stdin::dev_null;
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // Three lines of "-1" are nine characters. End of input is a value like the others, not an
  // error, so the exit status is 0.
  EXPECT_EQ(s.screen_text().substr(0, 9), "-1\n-1\n-1\n") << s.screen_dump();
}

TEST(EndOfInput, PipedKeysThenKeyNone) {
  Launch launch = key_probe({"keys", "4"});
  launch.stdin_source = Stdin::pipe;
  // The literal is cut before b because a hex escape takes all the hex digits that follow it:
  // \xa8b would be read as one escape.
  launch.stdin_bytes = std::string("a\xc3\xa8") + "b";
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  // Four bytes make three keys, the accented letter being 138 (0x8A), and the fourth read meets
  // the end of the pipe. The four lines are 3 + 4 + 3 + 3 = 13 characters.
  EXPECT_EQ(s.screen_text().substr(0, 13), "97\n138\n98\n-1\n") << s.screen_dump();
}

TEST(EndOfInput, AskYesNoAnswersNo) {
  Launch launch = key_probe({"ask"});
  launch.stdin_source = Stdin::dev_null;
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << "no loop may spin at end of input";
  EXPECT_TRUE(s.wait_for_text("answer=N"));
}

TEST(EndOfInput, AskYesNoTakesPipedKeysFirst) {
  Launch launch = key_probe({"ask"});
  launch.stdin_source = Stdin::pipe;
  // The x is skipped and s must be taken as the answer before the end of input can turn it into N.
  launch.stdin_bytes = "xs";
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.row_text(1), "? Si");
  EXPECT_EQ(s.row_text(2), "answer=S");
}

}  // namespace
