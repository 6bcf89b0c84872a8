// A report that cannot be written is a failure: every mode that writes to
// standard output ends with status 1 and one line on standard error when a
// write or the close fails, and the memo file is as the run left it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr char LOST[] = "Impossibile scrivere sull'uscita standard : No space left on device !";
constexpr char KEPT[] = " Memoria.Dat non \u00e8 stato modificato.";
constexpr char SAVED[] = " Memoria.Dat \u00e8 stato aggiornato.";

// A memo dated in the past: due whatever the day.
const std::string DUE = memo_record("010124", "Bollo auto", "10");

struct FullCase {
  const char* name;
  std::vector<std::string> args;
  std::string keys;       // standard input: a pipe with these bytes
  bool memo_file_exists;  // before the run
  int status;
  std::string told;                   // all of standard error
  std::optional<std::string> result;  // the memo file after the run; none: as before
};

void PrintTo(const FullCase& c, std::ostream* out) { *out << c.name; }

class OutputToAFullDevice : public testing::TestWithParam<FullCase> {};

TEST_P(OutputToAFullDevice, IsToldOnceWithStatus1) {
  const FullCase& c = GetParam();
  const std::string memos = with_dos_line_ends({DUE});
  TempDir dir;
  if (c.memo_file_exists) dir.write_file("Memoria.dat", memos);
  Launch launch;
  launch.program = "/bin/sh";
  launch.args = {"-c", "exec \"$0\" \"$@\" >/dev/full", SCADORIN_BINARY};
  launch.args.insert(launch.args.end(), c.args.begin(), c.args.end());
  launch.directory = dir.path();
  launch.stdin_source = Stdin::pipe;
  launch.stdin_bytes = c.keys;
  CapturedRun run = run_without_terminal(launch);
  EXPECT_EQ(run.status, ExitStatus::with_code(c.status)) << run.output;
  EXPECT_EQ(run.output, c.told);
  if (!c.memo_file_exists) {
    EXPECT_FALSE(dir.exists("Memoria.dat"));
  } else {
    EXPECT_EQ(dir.read_file("Memoria.dat"), c.result.value_or(memos));
  }
  EXPECT_FALSE(dir.exists("$.$"));
}

INSTANTIATE_TEST_SUITE_P(
    LostReport, OutputToAFullDevice,
    testing::Values(
        FullCase{"help", {"--help"}, "", false, 1, std::string(LOST) + "\n", std::nullopt},
        FullCase{"version", {"--version"}, "", false, 1, std::string(LOST) + "\n", std::nullopt},
        FullCase{"memo_entry", {}, "", true, 1, std::string(LOST) + "\n", std::nullopt},
        FullCase{"memo_entry_storing_a_memo",
                 {},
                 "010130\nProva\n5\nS\n\n",
                 true,
                 1,
                 std::string(LOST) + "\n",
                 with_dos_line_ends({DUE, memo_record("010130", "Prova", "5")})},
        // Every due memo left as it is: nothing to save.
        FullCase{"daily_check_report",
                 {"-d"},
                 "",
                 true,
                 1,
                 std::string(LOST) + KEPT + "\n",
                 std::nullopt},
        // The memo deleted, the file saved; the footer after it is lost.
        FullCase{
            "daily_check_that_saved", {"-d"}, "ES", true, 1, std::string(LOST) + SAVED + "\n", ""},
        FullCase{
            "calendar",
            {"--ics"},
            "",
            true,
            1,
            "Impossibile scrivere il calendario sull'uscita standard : No space left on device "
            "!\n",
            std::nullopt},
        // --add writes no report: there is none to lose.
        FullCase{"add",
                 {"--add", "010130", "Prova"},
                 "",
                 true,
                 0,
                 "",
                 with_dos_line_ends({DUE, memo_record("010130", "Prova", "")})}),
    param_name);

// A file that tells a lost write only at the close (NFS does): the report
// written in full is lost all the same.
TEST(LostReport, AFailedCloseOfStandardOutputIsTold) {
  const std::string memos = with_dos_line_ends({DUE});
  for (const char* argument : {"--version", "-d", "--ics"}) {
    SCOPED_TRACE(argument);
    TempDir dir;
    dir.write_file("Memoria.dat", memos);
    Launch launch;
    launch.program = "/bin/sh";
    launch.args = {"-c", "exec \"$0\" \"$1\" >report.txt", SCADORIN_BINARY, argument};
    launch.directory = dir.path();
    launch.environment = {{"LD_PRELOAD", SYSTEM_FAULTS_LIBRARY}, {"FAULT_CLOSE", "report.txt"}};
    CapturedRun run = run_without_terminal(launch);
    EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
    std::string expected = "Impossibile scrivere sull'uscita standard : Input/output error !";
    if (std::string(argument) == "-d") expected += KEPT;
    EXPECT_EQ(run.output, expected + "\n");
    EXPECT_FALSE(dir.read_file("report.txt").empty()) << "written, then lost at the close";
    EXPECT_EQ(dir.read_file("Memoria.dat"), memos);
  }
}

// Standard output a pipe whose reader is gone before the program starts.
struct ClosedPipeRun {
  int wait_status;
  std::string told;  // standard error
};

ClosedPipeRun run_into_closed_pipe(const TempDir& dir, const char* argument, bool ignore_sigpipe) {
  const std::string told = dir.file("told").string();
  pid_t pid = fork();
  if (pid == 0) {
    int ends[2];
    if (pipe(ends) != 0 || dup2(ends[1], 1) < 0) _exit(126);
    close(ends[0]);
    close(ends[1]);
    int in = open("/dev/null", O_RDONLY);
    int err = open(told.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    signal(SIGPIPE, ignore_sigpipe ? SIG_IGN : SIG_DFL);
    execl(SCADORIN_BINARY, SCADORIN_BINARY, argument, static_cast<char*>(nullptr));
    _exit(127);
  }
  ClosedPipeRun run{};
  waitpid(pid, &run.wait_status, 0);
  run.told = dir.read_file("told");
  return run;
}

// A reader that went away is a lost report, whether SIGPIPE is at its
// default or ignored from the start: status 1, one line, the memo file as it
// was and no copy left.
TEST(ClosedPipe, IsALostReport) {
  const std::string memos = with_dos_line_ends({DUE});
  TempDir dir;
  dir.write_file("Memoria.dat", memos);
  for (bool ignore_sigpipe : {false, true}) {
    for (const char* argument : {"-d", "--help", "--ics"}) {
      SCOPED_TRACE(std::string(argument) + (ignore_sigpipe ? ", SIGPIPE ignored" : ""));
      ClosedPipeRun run = run_into_closed_pipe(dir, argument, ignore_sigpipe);
      ASSERT_TRUE(WIFEXITED(run.wait_status)) << run.wait_status;
      EXPECT_EQ(WEXITSTATUS(run.wait_status), 1);
      if (std::string(argument) == "--ics") {
        EXPECT_NE(run.told.find("Broken pipe"), std::string::npos) << run.told;
        EXPECT_EQ(std::count(run.told.begin(), run.told.end(), '\n'), 1) << run.told;
      } else {
        std::string expected = "Impossibile scrivere sull'uscita standard : Broken pipe !";
        if (std::string(argument) == "-d") expected += KEPT;
        EXPECT_EQ(run.told, expected + "\n");
      }
      EXPECT_EQ(dir.read_file("Memoria.dat"), memos);
      EXPECT_FALSE(dir.exists("$.$"));
    }
  }
}

}  // namespace
