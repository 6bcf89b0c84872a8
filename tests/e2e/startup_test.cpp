// Start-up: which mode the first argument selects, the exit status of both
// modes, and the credits text as both screens show it: restored exactly
// once, so neither the stored (raised) bytes nor a text lowered twice.

#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr char CREDITS[] = "Scadorin, il promemoria delle scadenze";
constexpr char TODAY[] = "2024-06-10";

enum class Mode { memo_entry, daily_check };

struct DispatchCase {
  const char* name;
  std::vector<std::string> args;
  Mode mode;
};

void PrintTo(const DispatchCase& c, std::ostream* out) { *out << c.name; }

class ModeDispatch : public testing::TestWithParam<DispatchCase> {};

TEST_P(ModeDispatch, FirstArgumentAloneChoosesTheMode) {
  const DispatchCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin(c.args, dir.path(), TODAY));

  if (c.mode == Mode::memo_entry) {
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.text_at(8, 10, 4), "Usa:") << s.screen_dump();
    EXPECT_EQ(s.text_at(12, 7, 20), "Promemoria presenti:") << s.screen_dump();
    EXPECT_EQ(row_of(s, "Oggi"), 0) << s.screen_dump();
    // Enter at the date prompt ends the run.
    s.send(keys::enter);
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  } else {
    // An empty memo file: nothing to ask, the check runs to its end.
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    EXPECT_EQ(s.text_at(1, 27, 29), " Oggi \u00e8 il 10  Giugno   2024 ") << s.screen_dump();
    EXPECT_EQ(row_of(s, "Promemoria presenti"), 0) << s.screen_dump();
    EXPECT_EQ(row_of(s, "Usa:"), 0) << s.screen_dump();
  }
  EXPECT_EQ(dir.read_file("Memoria.dat"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Startup, ModeDispatch,
    testing::Values(DispatchCase{"no_argument", {}, Mode::memo_entry},
                    DispatchCase{"dash_d", {"-d"}, Mode::daily_check},
                    DispatchCase{"dash_capital_D", {"-D"}, Mode::daily_check},
                    DispatchCase{"dash_d_then_more", {"-d", "extra"}, Mode::daily_check},
                    DispatchCase{"dash_d_and_a_letter", {"-dx"}, Mode::memo_entry},
                    DispatchCase{"d_without_dash", {"d"}, Mode::memo_entry},
                    DispatchCase{"empty_argument", {""}, Mode::memo_entry},
                    DispatchCase{"later_dash_d", {"-x", "-d"}, Mode::memo_entry},
                    // Only the two exact words ask for the usage or the version.
                    DispatchCase{"dash_h", {"-h"}, Mode::memo_entry},
                    DispatchCase{"help_with_a_value", {"--help=x"}, Mode::memo_entry},
                    DispatchCase{"version_capitalized", {"--Version"}, Mode::memo_entry},
                    DispatchCase{"dash_d_then_help", {"-d", "--help"}, Mode::daily_check}),
    param_name);

TEST(StartupCredits, WelcomeScreenShowsTheRestoredText) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());
  const std::string shown = std::string(CREDITS) + " ";
  EXPECT_EQ(s.text_at(3, 20, static_cast<int>(shown.size())), shown) << s.screen_dump();
  EXPECT_EQ(s.text_at(3, 1, 19), std::string(19, ' ')) << s.screen_dump();
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0));
}

TEST(StartupCredits, DailyCheckFooterShowsTheRestoredText) {
  TempDir dir;
  dir.write_file("Memoria.dat", "");
  Session s(scadorin({"-d"}, dir.path(), TODAY));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  int row = row_of(s, "Scadenzario controllato da:");
  ASSERT_NE(row, 0) << s.screen_dump();
  const std::string line = s.row_text(row);
  EXPECT_EQ(line, std::string("   Scadenzario controllato da:    ") + CREDITS) << s.screen_dump();
}

}  // namespace
