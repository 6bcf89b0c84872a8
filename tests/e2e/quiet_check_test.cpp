// `scadorin -q` in a real terminal: with no memo due it writes not one byte
// (no cleared screen, no header), so a login's messages stay; with one due
// it is the daily check, byte for byte.

#include <filesystem>
#include <optional>
#include <string>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr const char* TODAY = "2024-06-15";

struct NothingDueCase {
  const char* name;
  std::optional<std::string> memo_file;  // none: no Memoria.dat
};

void PrintTo(const NothingDueCase& c, std::ostream* out) { *out << c.name; }

class QuietCheckNothingDue : public testing::TestWithParam<NothingDueCase> {};

TEST_P(QuietCheckNothingDue, WritesNoByteAndTouchesNothing) {
  const NothingDueCase& c = GetParam();
  TempDir dir;
  if (c.memo_file) dir.write_file("Memoria.dat", *c.memo_file);
  std::optional<struct stat> before;
  if (c.memo_file) before = status_of(dir.file("Memoria.dat"));

  Session s(scadorin({"-q"}, dir.path(), TODAY));
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(s.output(), "");
  EXPECT_TRUE(s.modes_as_at_start());
  if (c.memo_file) {
    EXPECT_TRUE(same_status(*before, status_of(dir.file("Memoria.dat"))));
    EXPECT_EQ(dir.read_file("Memoria.dat"), *c.memo_file);
  }
  int names = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++names;
  EXPECT_EQ(names, c.memo_file ? 1 : 0) << "a file was made";
}

INSTANTIATE_TEST_SUITE_P(
    QuietCheck, QuietCheckNothingDue,
    testing::Values(
        // 1 July is 16 days ahead with 15 days of notice: one day short.
        NothingDueCase{"none_due",
                       with_dos_line_ends({memo_record("010724", "Fuori preavviso", "15"),
                                           memo_record("251224", "Natale", "10")})},
        NothingDueCase{"no_memo_file", std::nullopt}, NothingDueCase{"empty_file", ""}),
    param_name);

// What a run leaves: its status, every byte it wrote, the memo file.
struct CheckRun {
  ExitStatus status;
  std::string output;
  std::string memo_file;
};

CheckRun check_in_terminal(const char* option, const std::string& memos, const char* keys) {
  TempDir dir;
  dir.write_file("Memoria.dat", memos);
  Session s(scadorin({option}, dir.path(), TODAY));
  for (const char* key = keys; *key != '\0'; ++key) {
    EXPECT_TRUE(s.wait_for_input()) << option;
    s.send(std::string(1, *key));
  }
  CheckRun run{s.wait_for_exit(), s.output(), dir.read_file("Memoria.dat")};
  return run;
}

TEST(QuietCheck, WithAMemoDueItIsTheDailyCheck) {
  const std::string memos = with_dos_line_ends({memo_record("010724", "Fuori preavviso", "15"),
                                                memo_record("150624", "Rinnovo passaporto", "5"),
                                                memo_record("200624", "Dentista", "7")});
  // Left as it is, then deleted; the second memo moved a year ahead.
  for (const char* keys : {"xx", "ESx", "xA"}) {
    SCOPED_TRACE(keys);
    CheckRun quiet = check_in_terminal("-q", memos, keys);
    CheckRun check = check_in_terminal("-d", memos, keys);
    EXPECT_EQ(quiet.status, ExitStatus::with_code(0));
    EXPECT_EQ(quiet.status, check.status);
    EXPECT_EQ(quiet.output, check.output);
    EXPECT_EQ(quiet.memo_file, check.memo_file);
    EXPECT_NE(quiet.output.find("Rinnovo passaporto"), std::string::npos) << quiet.output;
  }

  // And as a report, with no terminal.
  TempDir dir;
  dir.write_file("Memoria.dat", memos);
  Launch quiet = scadorin({"-q"}, dir.path(), TODAY);
  Launch check = scadorin({"-d"}, dir.path(), TODAY);
  CapturedRun quiet_report = run_without_terminal(quiet);
  CapturedRun check_report = run_without_terminal(check);
  EXPECT_EQ(quiet_report.status, ExitStatus::with_code(0));
  EXPECT_EQ(quiet_report.output, check_report.output);
  EXPECT_NE(quiet_report.output.find("Oggi \u00e8 il 15"), std::string::npos)
      << quiet_report.output;
}

}  // namespace
