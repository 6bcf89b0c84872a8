// Every way out of a prompt (a break, a kill, a hangup, the end of input, an
// ordinary end) gives the shell its terminal back as it was: every setting as
// at the start, the attributes reset, and the cursor at the start of a line
// below the prompt, not inside a yellow box.

#include <signal.h>
#include <termios.h>

#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr char TODAY[] = "2024-06-10";
constexpr std::string_view CTRL_BACKSLASH = "\x1c";

enum class Prompt {
  action,        // the daily check's action prompt, in bold
  confirmation,  // "Elimino ? ", in bold
  date_field,    // memo entry's first framed field, in canonical mode
  description,   // the description field, with text typed and not yet entered
};

struct WayOutCase {
  const char* name;
  Prompt prompt;
  std::string_view typed;  // empty: send the signal
  int signal_number;       // 0: the program ends by itself with status 0
};

void PrintTo(const WayOutCase& c, std::ostream* out) { *out << c.name; }

class WayOut : public testing::TestWithParam<WayOutCase> {};

TEST_P(WayOut, LeavesTheTerminalAsItWasAndTheCursorOnALineOfItsOwn) {
  const WayOutCase& c = GetParam();
  const std::string memo = with_dos_line_ends({memo_record("150624", "Bollo auto", "10")});
  TempDir dir;
  dir.write_file("Memoria.dat", memo);
  const bool daily = c.prompt == Prompt::action || c.prompt == Prompt::confirmation;
  Session s(daily ? scadorin({"-d"}, dir.path(), TODAY) : scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());
  if (c.prompt == Prompt::confirmation) {
    s.send("E");
    ASSERT_TRUE(s.wait_for_text("Elimino ?"));
    ASSERT_TRUE(s.wait_for_input());
  }
  if (c.prompt == Prompt::description) {
    s.send("150624\r");
    ASSERT_TRUE(s.wait_for_text("Descrizione"));
    ASSERT_TRUE(s.wait_for_input());
    // No Enter: the line is not read yet, its echo is what shows it arrived.
    s.send("Caff\u00e8 e");
    ASSERT_TRUE(s.wait_for_text("Caff\u00e8 e"));
  }
  if (daily) {
    ASSERT_TRUE(s.pen().bold) << "the prompt waits in bold";
  } else {
    ASSERT_TRUE(s.terminal_modes().c_iflag & IUTF8) << "a field is read with IUTF8 on";
  }
  const Position waiting = s.cursor();

  if (c.typed.empty()) {
    s.send_signal(c.signal_number);
  } else {
    s.send(c.typed);
  }
  const ExitStatus expected =
      c.signal_number == 0 ? ExitStatus::with_code(0) : ExitStatus::by_signal(c.signal_number);
  ASSERT_EQ(s.wait_for_exit(), expected) << s.screen_dump();

  EXPECT_TRUE(s.modes_as_at_start());
  const Cell pen = s.pen();
  EXPECT_FALSE(pen.bold) << s.screen_dump();
  EXPECT_FALSE(pen.blink);
  EXPECT_EQ(pen.foreground, DEFAULT_COLOUR);
  EXPECT_EQ(pen.background, DEFAULT_COLOUR);
  const Position left = s.cursor();
  EXPECT_EQ(left.column, 1) << s.screen_dump();
  // Rows scrolled away since the wait count as rows below it.
  EXPECT_GT(left.row + static_cast<int>(s.scrollback().size()), waiting.row) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, WayOut,
    testing::Values(
        WayOutCase{"ctrl_c_at_the_action_prompt", Prompt::action, keys::ctrl_c, SIGINT},
        WayOutCase{"ctrl_backslash_at_the_action_prompt", Prompt::action, CTRL_BACKSLASH, SIGQUIT},
        WayOutCase{"sigterm_at_the_action_prompt", Prompt::action, "", SIGTERM},
        WayOutCase{"ctrl_c_at_the_confirmation", Prompt::confirmation, keys::ctrl_c, SIGINT},
        WayOutCase{"sigquit_at_the_confirmation", Prompt::confirmation, "", SIGQUIT},
        WayOutCase{"sighup_at_the_confirmation", Prompt::confirmation, "", SIGHUP},
        WayOutCase{"ctrl_c_in_the_date_field", Prompt::date_field, keys::ctrl_c, SIGINT},
        WayOutCase{"ctrl_backslash_in_the_date_field", Prompt::date_field, CTRL_BACKSLASH, SIGQUIT},
        WayOutCase{"sigterm_in_the_date_field", Prompt::date_field, "", SIGTERM},
        WayOutCase{"sighup_in_the_date_field", Prompt::date_field, "", SIGHUP},
        WayOutCase{"ctrl_c_after_typing_in_a_field", Prompt::description, keys::ctrl_c, SIGINT},
        WayOutCase{"sigquit_after_typing_in_a_field", Prompt::description, "", SIGQUIT},
        WayOutCase{"sigusr1_at_the_action_prompt", Prompt::action, "", SIGUSR1},
        WayOutCase{"sigalrm_at_the_confirmation", Prompt::confirmation, "", SIGALRM},
        WayOutCase{"sigusr1_in_the_date_field", Prompt::date_field, "", SIGUSR1},
        WayOutCase{"sigalrm_after_typing_in_a_field", Prompt::description, "", SIGALRM},
        // The end of input ends the field, and then the run, in its box.
        WayOutCase{"end_of_input_in_the_date_field", Prompt::date_field, keys::ctrl_d, 0},
        WayOutCase{"end_of_input_after_typing_in_a_field", Prompt::description,
                   std::string_view("\x04\x04"), 0},
        // An answer: the check ends by itself.
        WayOutCase{"ordinary_end_of_the_check", Prompt::action, "x", 0}),
    param_name);

// A signal the program was started with ignored (nohup, a shell's trap)
// stays ignored: the check goes on and ends by itself.
TEST(IgnoredAtStart, StaysIgnored) {
  for (int signal_number : {SIGHUP, SIGUSR1, SIGALRM, SIGTERM}) {
    const std::string memo = with_dos_line_ends({memo_record("150624", "Bollo auto", "10")});
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    Launch launch = scadorin({}, dir.path(), TODAY);
    launch.program = "/bin/sh";
    launch.args = {"-c", "trap '' " + std::to_string(signal_number) + "; exec \"$0\" -d",
                   SCADORIN_BINARY};
    Session s(launch);
    ASSERT_TRUE(s.wait_for_input()) << strsignal(signal_number);
    s.send_signal(signal_number);
    // Had it been caught, it would be pending before the key arrives.
    s.send("x");
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << strsignal(signal_number);
    EXPECT_NE(row_of(s, "Scadenzario controllato da"), 0) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
  }
}

// A suspend in a field gives the shell the terminal as it was (IUTF8 off);
// resuming puts the field's mode back and the line is read as typed.
TEST(Suspend, InAFieldTheShellGetsItsModesAndResumeReadsTheLine) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());
  ASSERT_TRUE(s.terminal_modes().c_iflag & IUTF8);

  s.send(keys::ctrl_z);
  ASSERT_TRUE(s.wait_until_stopped());
  EXPECT_TRUE(s.modes_as_at_start());

  s.send_signal(SIGCONT);
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_TRUE(s.terminal_modes().c_iflag & IUTF8) << "the field's mode is back";
  s.send("150624\r");
  ASSERT_TRUE(s.wait_for_text("Descrizione"));
  ASSERT_TRUE(s.wait_for_input());
  s.send(keys::ctrl_d);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_TRUE(s.modes_as_at_start());
}

}  // namespace
