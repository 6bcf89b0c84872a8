// The command line and the environment: --help and --version answer and
// touch nothing, and SCADORIN_DIR moves the memo file, $.$ and the lock.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

// Line ends are the console writer's business; these tests read the words.
std::string without_cr(std::string text) {
  std::erase(text, '\r');
  return text;
}

bool is_empty_directory(const std::filesystem::path& path) {
  return std::filesystem::is_empty(path);
}

// --- --help and --version ----------------------------------------------------

struct UsageCase {
  const char* name;
  const char* argument;
};

void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class UsageRequest : public testing::TestWithParam<UsageCase> {};

// What the argument must print: the version line alone, or a usage of at
// most 80 columns a line that names both modes, the file and the variables.
void expect_usage_text(const char* argument, const std::string& text) {
  if (std::strcmp(argument, "--version") == 0) {
    EXPECT_EQ(text, std::string("scadorin ") + SCADORIN_VERSION + "\n");
    return;
  }
  EXPECT_TRUE(text.starts_with("Uso: scadorin [-d | -q]\n")) << text;
  for (const char* word :
       {"scadorin -d", "-D", "--add GGMMAA", "--ics", "--vdir DIRECTORY", "--help", "--version",
        "Memoria.dat", "SCADORIN_DIR", "SCADORIN_VDIR", "NO_COLOR", "LC_MESSAGES",
        "mkdir -p ~/promemoria", "export SCADORIN_DIR=~/promemoria",
        "case $- in *i*) [ -t 0 ] && [ -t 1 ] && command -v scadorin >/dev/null &&\n"
        "    scadorin -q ;; esac\n",
        "com'\u00e8", "scadorin -q", "--notify", "SCADORIN_TERMINAL"}) {
    EXPECT_NE(text.find(word), std::string::npos) << "no \"" << word << "\" in\n" << text;
  }
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // UTF-8: count the characters, not the bytes.
    int columns = 0;
    for (std::size_t i = start; i < end; ++i) columns += (text[i] & 0xC0) != 0x80;
    EXPECT_LE(columns, SCREEN_COLUMNS) << text.substr(start, end - start);
    start = end + 1;
  }
}

TEST_P(UsageRequest, PrintsToStandardOutputAndTouchesNoFile) {
  const UsageCase& c = GetParam();
  TempDir dir;
  // Standard output alone: standard error goes nowhere. The memo directory
  // does not exist, so a program that went looking for it would fail.
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "exec \"$0\" \"$1\" 2>/dev/null", SCADORIN_BINARY, c.argument};
  launch.directory = dir.path();
  launch.environment = {{"SCADORIN_DIR", (dir.path() / "missing").string()}};
  CapturedRun run = run_without_terminal(launch);
  EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  expect_usage_text(c.argument, without_cr(run.output));
  EXPECT_TRUE(is_empty_directory(dir.path()));
}

// The usage fits the console's one screen, under the shell's next prompt.
TEST_P(UsageRequest, OnATerminalTooNoScreenIsDrawn) {
  const UsageCase& c = GetParam();
  TempDir dir;
  Session s(scadorin({c.argument}, dir.path()));
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_TRUE(s.row_text(1).starts_with(std::strcmp(c.argument, "--help") == 0 ? "Uso: scadorin"
                                                                               : "scadorin "))
      << s.screen_dump();
  EXPECT_EQ(s.output().find("\x1b["), std::string::npos) << s.screen_dump();
  EXPECT_TRUE(s.scrollback().empty()) << s.screen_dump();
  EXPECT_TRUE(is_empty_directory(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageRequest,
                         testing::Values(UsageCase{"help", "--help"},
                                         UsageCase{"version", "--version"}),
                         param_name);

// --- SCADORIN_DIR ------------------------------------------------------------

constexpr char TODAY[] = "2024-06-15";

// Two directories, each with a memo file of its own: the one the program is
// started in and another one, with a subdirectory "sub" of the first for a
// relative name.
struct TwoPlaces {
  TempDir current;
  TempDir other;
  TwoPlaces() {
    current.write_file(
        "Memoria.dat",
        with_dos_line_ends({memo_record("150624", "Nella directory corrente", "5")}));
    other.write_file("Memoria.dat",
                     with_dos_line_ends({memo_record("150624", "Nella SCADORIN_DIR", "5")}));
    std::filesystem::create_directory(current.file("sub"));
    std::filesystem::copy_file(other.file("Memoria.dat"), current.file("sub") / "Memoria.dat");
  }
};

struct PlaceCase {
  const char* name;
  std::optional<std::string> value;  // "OTHER" stands for the other directory's path
  const char* listed;                // the description memo entry lists
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class MemoDirectory : public testing::TestWithParam<PlaceCase> {};

TEST_P(MemoDirectory, MemoEntryListsTheMemoFileOfTheDirectoryItNames) {
  const PlaceCase& c = GetParam();
  TwoPlaces places;
  Launch launch = scadorin({}, places.current.path());
  if (c.value) {
    launch.environment = {
        {"SCADORIN_DIR", *c.value == "OTHER" ? places.other.path().string() : *c.value}};
  }
  Session s(launch);
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_NE(s.screen_text().find(c.listed), std::string::npos) << s.screen_dump();
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
}

INSTANTIATE_TEST_SUITE_P(CommandLine, MemoDirectory,
                         testing::Values(PlaceCase{"unset", std::nullopt,
                                                   "Nella directory corrente"},
                                         PlaceCase{"empty", "", "Nella directory corrente"},
                                         PlaceCase{"absolute", "OTHER", "Nella SCADORIN_DIR"},
                                         PlaceCase{"relative", "sub", "Nella SCADORIN_DIR"}),
                         param_name);

TEST(MemoDirectory, DailyCheckReplacesTheMemoFileThereAndNothingHere) {
  TempDir here;
  TempDir memos;
  memos.write_file("Memoria.dat",
                   with_dos_line_ends({memo_record("150624", "Bolletta della luce", "5")}));
  Launch launch = scadorin({"-d"}, here.path(), TODAY);
  launch.environment = {{"SCADORIN_DIR", memos.path().string()}};
  Session s(launch);
  ASSERT_TRUE(s.wait_for_text("Bolletta della luce"));
  ASSERT_TRUE(s.wait_for_input());
  s.send("a");
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(memos.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("150625", "Bolletta della luce", "5")}));
  EXPECT_FALSE(memos.exists("$.$"));
  EXPECT_TRUE(is_empty_directory(here.path()));
}

// The lock is the memo file's: a check started elsewhere for the same memo
// file reports, waits for no key and changes nothing.
TEST(MemoDirectory, TheLockIsTakenThereToo) {
  TempDir memos;
  TempDir here;
  const std::string memo_file =
      with_dos_line_ends({memo_record("150624", "Bolletta della luce", "5")});
  memos.write_file("Memoria.dat", memo_file);
  Session first(scadorin({"-d"}, memos.path(), TODAY));
  ASSERT_TRUE(first.wait_for_input());

  Launch launch = scadorin({"-d"}, here.path(), TODAY);
  launch.environment = {{"SCADORIN_DIR", memos.path().string()}};
  Session second(launch);
  EXPECT_EQ(second.wait_for_exit(), ExitStatus::with_code(0)) << second.screen_dump();
  EXPECT_NE(second.screen_text().find("Bolletta della luce"), std::string::npos);
  EXPECT_NE(second.screen_text().find("Un altro controllo delle scadenze \u00e8 in corso."),
            std::string::npos)
      << second.screen_dump();
  EXPECT_EQ(memos.read_file("Memoria.dat"), memo_file);
  EXPECT_TRUE(is_empty_directory(here.path()));
}

TEST(MemoDirectory, MemoEntryAppendsThereAndCreatesNothingHere) {
  TempDir here;
  TempDir memos;
  Launch launch = scadorin({}, here.path());
  launch.environment = {{"SCADORIN_DIR", memos.path().string()}};
  Session s(launch);
  ASSERT_TRUE(s.wait_for_input());
  for (std::string_view line : {"010724", "Assicurazione", "30"}) {
    s.send(std::string(line) + "\r");
    ASSERT_TRUE(s.wait_for_input());
  }
  s.send("S");
  ASSERT_TRUE(s.wait_for_input());
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(memos.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("010724", "Assicurazione", "30")}));
  EXPECT_TRUE(is_empty_directory(here.path()));
}

struct UnusableCase {
  const char* name;
  const char* entry;  // under the scratch directory
  int error;
};

void PrintTo(const UnusableCase& c, std::ostream* out) { *out << c.name; }

class UnusableMemoDirectory : public testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableMemoDirectory, IsNamedWithTheReasonAndEndsWithStatusOne) {
  const UnusableCase& c = GetParam();
  TempDir here;
  here.open_to_everyone();
  here.write_file("a_file", "");
  std::filesystem::create_directory(here.file("closed"));
  std::filesystem::permissions(here.file("closed"), std::filesystem::perms::owner_all);
  const std::string named = here.file(c.entry).string();
  for (const char* mode : {"-d", ""}) {
    SCOPED_TRACE(*mode ? mode : "memo entry");
    Launch launch = scadorin({mode}, here.path(), TODAY);
    launch.environment = {{"SCADORIN_DIR", named}};
    // Root may enter any directory; nobody may not enter a closed one.
    launch.unprivileged = c.error == EACCES;
    CapturedRun run = run_without_terminal(launch);
    EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
    const std::string text = without_cr(run.output);
    // Each tab at the start of a line is 8 columns of spaces.
    const std::string indent(9, ' ');
    EXPECT_EQ(text, "\n" + indent + "Impossibile accedere alla directory di SCADORIN_DIR \n" +
                        indent + named + " : " + std::strerror(c.error) + " ! \n")
        << text;
    EXPECT_FALSE(here.exists("Memoria.dat"));
    EXPECT_FALSE(here.exists("$.$"));
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLine, UnusableMemoDirectory,
                         testing::Values(UnusableCase{"missing", "missing", ENOENT},
                                         UnusableCase{"a_regular_file", "a_file", ENOTDIR},
                                         UnusableCase{"not_searchable", "closed", EACCES}),
                         param_name);

}  // namespace
