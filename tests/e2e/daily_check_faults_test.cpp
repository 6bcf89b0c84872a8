// The daily check when things go wrong: breaks and kills at its key
// prompts, files it cannot create, write or replace, a leftover temporary
// file, a second check at the same time, and memos appended meanwhile.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr const char* TODAY = "2024-06-10";

// Two memos due today (the first two), one far ahead.
const std::string FIRST_DUE = memo_record("150624", "Pagare la bolletta della luce", "5");
const std::string SECOND_DUE = memo_record("010624", "Rinnovare l'abbonamento", "");
const std::string FAR = memo_record("010125", "Dichiarazione dei redditi", "30");
const std::string MEMO = with_dos_line_ends({FIRST_DUE, FAR, SECOND_DUE});
// MEMO once its first memo is deleted.
const std::string WITHOUT_FIRST = with_dos_line_ends({FAR, SECOND_DUE});

Launch daily_check(const TempDir& dir, bool unprivileged = false) {
  Launch launch = scadorin({"-d"}, dir.path(), TODAY);
  launch.unprivileged = unprivileged;
  return launch;
}

// Deletes the first due memo; the check then waits at the second's prompt.
testing::AssertionResult answer_delete(Session& s) {
  if (auto waiting = s.wait_for_input(); !waiting) return waiting;
  s.send("E");
  if (auto waiting = s.wait_for_input(); !waiting) return waiting;
  s.send("S");
  return s.wait_for_input();
}

// Deletes the first due memo and leaves the second unchanged.
testing::AssertionResult answer_delete_then_keep(Session& s) {
  if (auto deleted = answer_delete(s); !deleted) return deleted;
  s.send("x");
  return testing::AssertionSuccess();
}

// "\n\t <what and file> : <reason> ! \n" then "\t Memoria.Dat non è stato modificato. \n".
void expect_failure_message(const Session& s, const std::string& message) {
  int row = row_of(s, message);
  ASSERT_NE(row, 0) << "no \"" << message << "\"\n" << s.screen_dump();
  EXPECT_EQ(s.row_text(row - 1), "") << s.screen_dump();
  EXPECT_EQ(s.row_text(row), std::string(9, ' ') + message);
  // A message whose closing blank lands in column 80 wraps there, and its
  // newline then leaves an empty row, as on the console.
  int next = 9 + static_cast<int>(message.size()) + 1 == SCREEN_COLUMNS ? row + 2 : row + 1;
  EXPECT_EQ(s.row_text(next), std::string(9, ' ') + "Memoria.Dat non \u00e8 stato modificato.")
      << s.screen_dump();
}

// A check that can change nothing: why, on the row below the header, then
// every due memo reported and left as it is, nothing asked, status 0.
void expect_report_only(Session& s, const std::string& why, int indent = 9) {
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_NE(row_of(s, "Oggi \u00e8 il 10  Giugno   2024"), 0) << s.screen_dump();
  EXPECT_EQ(s.row_text(2), "") << s.screen_dump();
  EXPECT_EQ(s.row_text(3), std::string(indent, ' ') + why) << s.screen_dump();
  for (const char* due : {"Pagare la bolletta della luce", "Rinnovare l'abbonamento"}) {
    const int row = row_of(s, due);
    ASSERT_NE(row, 0) << due << "\n" << s.screen_dump();
    EXPECT_NE(s.row_text(row + 1).find("Quale ? Inalterato"), std::string::npos) << s.screen_dump();
  }
  EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
  EXPECT_EQ(row_of(s, "non \u00e8 stato modificato"), 0) << "no failure\n" << s.screen_dump();
}

// --- Breaks and kills at the key prompts ------------------------------------------------

struct BreakCase {
  const char* name;
  bool at_confirmation;  // after "E", at "Elimino ? "; else at the action prompt
  int signal_number;     // SIGINT is typed as Ctrl-C; the others are sent
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class Break : public testing::TestWithParam<BreakCase> {};

// The first due memo is deleted first, so the copy already differs.
TEST_P(Break, LeavesTheMemoFileAsItWas) {
  const BreakCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete(s));
  if (c.at_confirmation) {
    s.send("e");
    ASSERT_TRUE(s.wait_for_input());
    ASSERT_NE(row_of(s, "Quale ? Elimino ?"), 0) << s.screen_dump();
  }

  if (c.signal_number == SIGINT) {
    s.send(keys::ctrl_c);
  } else {
    s.send_signal(c.signal_number);
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::by_signal(c.signal_number)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
  EXPECT_EQ(s.screen_text().find("Scadenzario"), std::string::npos) << "no footer";
  if (c.signal_number != SIGKILL) {
    EXPECT_TRUE(s.canonical_with_echo()) << "the terminal is given back as it was";
    EXPECT_FALSE(dir.exists("$.$")) << "the copy begun is removed";
  }
}

INSTANTIATE_TEST_SUITE_P(DailyCheck, Break,
                         testing::Values(BreakCase{"ctrl_c_at_the_action_prompt", false, SIGINT},
                                         BreakCase{"ctrl_c_at_the_confirmation", true, SIGINT},
                                         BreakCase{"sigterm_at_the_action_prompt", false, SIGTERM},
                                         BreakCase{"sighup_at_the_confirmation", true, SIGHUP},
                                         BreakCase{"sigquit_at_the_action_prompt", false, SIGQUIT},
                                         // A report piped to a reader that went away.
                                         BreakCase{"sigpipe_at_the_action_prompt", false, SIGPIPE},
                                         // Another program's or a timer's signal.
                                         BreakCase{"sigusr1_at_the_action_prompt", false, SIGUSR1},
                                         BreakCase{"sigalrm_at_the_confirmation", true, SIGALRM},
                                         BreakCase{"sigusr2_at_the_confirmation", true, SIGUSR2},
                                         BreakCase{"sigvtalrm_at_the_action_prompt", false,
                                                   SIGVTALRM},
                                         BreakCase{"sigprof_at_the_action_prompt", false, SIGPROF},
                                         BreakCase{"sigxcpu_at_the_confirmation", true, SIGXCPU},
                                         BreakCase{"sigkill_at_the_action_prompt", false, SIGKILL},
                                         BreakCase{"sigkill_at_the_confirmation", true, SIGKILL}),
                         param_name);

// --- Failures of the replacement --------------------------------------------------------

// Sets a file-size limit for the programs started while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit{bytes, previous_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &previous_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit previous_{};
};

// A directory that takes no new file, a write-protected memo file, a
// lock that cannot be taken: the check says why and reports, asking
// nothing that it could not keep, and writes nothing.
TEST(DailyCheckFailure, ACheckThatCannotChangeTheFileReports) {
  constexpr auto READ_ONLY = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec;
  // Write and search, no read: no descriptor to hold the lock on.
  constexpr auto NOT_READABLE = fs::perms::owner_write | fs::perms::owner_exec |
                                fs::perms::group_write | fs::perms::group_exec |
                                fs::perms::others_write | fs::perms::others_exec;
  const struct {
    const char* name;
    fs::perms directory;
    fs::perms file;
    const char* why;
  } cases[] = {
      {"read-only directory", READ_ONLY, fs::perms::all,
       "Directory di Memoria.Dat non scrivibile : Permission denied !"},
      {"read-only memo file", fs::perms::all,
       fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
       "Impossibile scrivere in Memoria.Dat : Permission denied !"},
      {"lock that cannot be taken", NOT_READABLE, fs::perms::all,
       "Impossibile bloccare Memoria.Dat : Permission denied !"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    fs::permissions(dir.file("Memoria.dat"), c.file);
    fs::permissions(dir.path(), c.directory);
    const struct stat before = status_of(dir.file("Memoria.dat"));
    Session s(daily_check(dir, true));
    expect_report_only(s, c.why);
    fs::permissions(dir.path(), fs::perms::all);
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// Without SIGXFSZ ignored the limit kills the program mid-copy.
TEST(DailyCheckFailure, AFileSizeLimitIsReportedLikeAFullDisk) {
  TempDir dir;
  std::string memo = with_dos_line_ends({FIRST_DUE});
  for (int i = 0; i < 100; ++i) memo += with_dos_line_ends({FAR});
  memo += with_dos_line_ends({SECOND_DUE});
  dir.write_file("Memoria.dat", memo);
  std::optional<Session> s;
  {
    FileSizeLimit limit(2048);
    s.emplace(daily_check(dir));
  }
  ASSERT_TRUE(answer_delete_then_keep(*s));
  ASSERT_EQ(s->wait_for_exit(), ExitStatus::with_code(1)) << s->screen_dump();

  expect_failure_message(*s, "Impossibile scrivere il file $.$ : File too large !");
  EXPECT_NE(row_of(*s, "Scadenzario controllato da:"), 0) << s->screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
  EXPECT_FALSE(dir.exists("$.$")) << "a copy cut short is removed";
}

// A $.$ planted as a link to a private file: the link goes, the file it
// names is never written, and the copy is a file of its own.
TEST(DailyCheckFailure, ATemporaryFilePlantedAsALinkIsNeverFollowed) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  dir.write_file("private", "export SECRET=1\n");
  fs::permissions(dir.file("private"), fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir.file("private"), dir.file("$.$"));
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete_then_keep(s));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  EXPECT_EQ(dir.read_file("private"), "export SECRET=1\n");
  EXPECT_EQ(status_of(dir.file("private")).st_mode & 07777, 0600u);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file("Memoria.dat"))));
  EXPECT_EQ(dir.read_file("Memoria.dat"), WITHOUT_FIRST);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("$.$"))));
}

// A $.$ that is no file is not ours to remove: told, left alone, no wait.
TEST(DailyCheckFailure, ATemporaryFileThatIsNoFileIsLeftAlone) {
  const struct {
    const char* kind;
    const char* reason;
  } cases[] = {{"directory", "Is a directory"},
               {"fifo", "non \u00e8 un file regolare"},
               {"device", "non \u00e8 un file regolare"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    const fs::path temp = dir.file("$.$");
    if (std::string(c.kind) == "directory") {
      fs::create_directory(temp);
    } else if (std::string(c.kind) == "fifo") {
      ASSERT_EQ(mkfifo(temp.c_str(), 0600), 0);
    } else if (mknod(temp.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) {
      continue;  // not root: no device to plant
    }
    const struct stat planted = status_of(temp);
    Session s(daily_check(dir));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, std::string("Impossibile creare il file $.$ : ") + c.reason + " !");
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    const struct stat after = status_of(temp);
    EXPECT_EQ(after.st_ino, planted.st_ino);
    EXPECT_EQ(after.st_mode, planted.st_mode);
  }
}

// Neither mode waits on a FIFO or reads a device; a file that cannot be
// read is a failure with its reason, not a missing file.
TEST(DailyCheckFailure, AMemoFileThatCannotBeReadIsRefused) {
  const struct {
    const char* kind;
    const char* reason;
    bool unprivileged;
  } cases[] = {{"directory", "Is a directory", false},
               {"fifo", "non \u00e8 un file regolare", false},
               {"link to /dev/zero", "non \u00e8 un file regolare", false},
               {"unreadable", "Permission denied", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    TempDir dir;
    dir.open_to_everyone();
    const fs::path memo = dir.file("Memoria.dat");
    const std::string kind = c.kind;
    if (kind == "directory") {
      fs::create_directory(memo);
    } else if (kind == "fifo") {
      ASSERT_EQ(mkfifo(memo.c_str(), 0666), 0);
    } else if (kind == "link to /dev/zero") {
      fs::create_symlink("/dev/zero", memo);
    } else {
      dir.write_file("Memoria.dat", MEMO);
      fs::permissions(memo, fs::perms::owner_write | fs::perms::group_write);
    }
    {
      Session s(daily_check(dir, c.unprivileged));
      ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
      expect_failure_message(s,
                             std::string("Errore di lettura di Memoria.Dat : ") + c.reason + " !");
      EXPECT_EQ(s.output().find("\x1b[2J"), std::string::npos) << "no header";
    }
    // Memo entry lists nothing, says why, gives up before asking for a
    // memo, and does not wait.
    Launch entry = scadorin({}, dir.path());
    entry.unprivileged = c.unprivileged;
    Session s(entry);
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
    const std::string unreadable =
        std::string("Impossibile leggere Memoria.Dat : ") + c.reason + " !";
    EXPECT_EQ(s.row_text(row_of(s, unreadable)), std::string(9, ' ') + unreadable)
        << s.screen_dump();
    EXPECT_EQ(row_of(s, "Manca il file"), 0) << s.screen_dump();
    EXPECT_EQ(row_of(s, "Data   GGMMAA"), 0) << s.screen_dump();
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// A second member of a group-shared directory may not make the file
// theirs: the copy cannot get its owner, so it does not replace it.
TEST(DailyCheckFailure, AnOwnerThatCannotBeKeptStopsTheReplacement) {
  TempDir dir;
  dir.open_to_everyone();
  dir.write_file("Memoria.dat", MEMO);
  fs::permissions(dir.file("Memoria.dat"), fs::perms::owner_read | fs::perms::owner_write |
                                               fs::perms::group_read | fs::perms::group_write |
                                               fs::perms::others_read | fs::perms::others_write);
  const struct stat before = status_of(dir.file("Memoria.dat"));
  Session s(daily_check(dir, true));
  ASSERT_TRUE(answer_delete_then_keep(s));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  expect_failure_message(s, "Impossibile sostituire Memoria.Dat : proprietario non conservabile !");
  EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
  EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
  EXPECT_EQ(status_of(dir.file("Memoria.dat")).st_uid, before.st_uid);
  EXPECT_FALSE(dir.exists("$.$"));
}

// The replacement is the same file to its users: owner, group, mode, ACL
// entries and extended attributes as they were (a check run by root here).
TEST(DailyCheckReplacement, KeepsOwnerGroupModeAclAndAttributes) {
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    gid_t group;
    const char* acl;  // setfacl entries, or none
  } cases[] = {
      {"private 0600", 0600, 0, 0, nullptr},
      {"another user's, group-readable", 0640, 65534, 65534, nullptr},
      {"with ACL entries", 0660, 65534, 0, "u:12345:rw,g:54321:r"},
      {"others only", 0604, 0, 65534, nullptr},
  };
  const bool have_setfacl = std::system("command -v setfacl >/dev/null 2>&1") == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.acl != nullptr && !have_setfacl) continue;
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    const std::string memo = dir.file("Memoria.dat").string();
    ASSERT_EQ(chown(memo.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(memo.c_str(), c.mode), 0);
    ASSERT_EQ(setxattr(memo.c_str(), "user.origin", "synced", 6, 0), 0);
    if (c.acl != nullptr) {
      ASSERT_EQ(std::system(("setfacl -m " + std::string(c.acl) + " " + memo).c_str()), 0);
    }
    const std::string acl_before = command_output("getfacl -n --omit-header " + memo);
    const struct stat before = status_of(memo);

    Session s(daily_check(dir));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

    ASSERT_EQ(dir.read_file("Memoria.dat"), WITHOUT_FIRST);
    const struct stat after = status_of(memo);
    EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not rewritten";
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_gid, c.group);
    char value[16] = {};
    EXPECT_EQ(getxattr(memo.c_str(), "user.origin", value, sizeof value), 6);
    EXPECT_STREQ(value, "synced");
    if (have_setfacl) {
      EXPECT_EQ(command_output("getfacl -n --omit-header " + memo), acl_before);
    }
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// With standard output closed, no file the program opens may take its place
// and receive the screen (the program runs from a shell that closes it):
// memo entry opens the memo file for appending, the check makes its copy.
TEST(DailyCheckReplacement, ClosedStandardOutputTakesNoFilesPlace) {
  const struct {
    const char* mode;
    const char* argument;
    Stdin input;
    const char* keys;
    std::string left;
  } cases[] = {{"memo entry", "", Stdin::dev_null, "", MEMO},
               {"daily check", "-d", Stdin::pipe, "ESx", WITHOUT_FIRST}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    // On the real clock, where every memo of MEMO is past: libfaketime
    // would itself take descriptor 1 for good.
    Launch launch = scadorin(
        {"-c", std::string("exec \"$0\" ") + c.argument + " >&-", SCADORIN_BINARY}, dir.path());
    launch.program = "/bin/sh";
    launch.stdin_source = c.input;
    launch.stdin_bytes = c.keys;
    CapturedRun run = run_without_terminal(launch);
    ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    EXPECT_EQ(dir.read_file("Memoria.dat"), c.left);
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// An editor saves the file by a rename while the check waits at a prompt.
TEST(DailyCheckFailure, AFileReplacedMeanwhileIsKept) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete(s));
  const std::string edited =
      with_dos_line_ends({FAR, memo_record("010724", "Scritto da un editor", "")});
  dir.write_file("edited.tmp", edited);
  fs::rename(dir.file("edited.tmp"), dir.file("Memoria.dat"));
  s.send("x");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  expect_failure_message(s,
                         "Impossibile sostituire Memoria.Dat : cambiato da un altro programma !");
  EXPECT_EQ(dir.read_file("Memoria.dat"), edited);
  EXPECT_FALSE(dir.exists("$.$"));
}

// A memo file kept elsewhere (a synced folder) and linked here: its target
// is replaced in its own directory, and the link stays a link.
TEST(DailyCheckLinks, ALinkedMemoFileIsReplacedWhereItLeads) {
  TempDir dir;
  fs::create_directory(dir.file("synced"));
  dir.write_file("synced/memo.dat", MEMO);
  fs::create_symlink("synced/memo.dat", dir.file("Memoria.dat"));
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete_then_keep(s));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  EXPECT_TRUE(fs::is_symlink(dir.file("Memoria.dat")));
  EXPECT_EQ(fs::read_symlink(dir.file("Memoria.dat")), "synced/memo.dat");
  EXPECT_EQ(dir.read_file("synced/memo.dat"), WITHOUT_FIRST);
  EXPECT_FALSE(dir.exists("$.$"));
  EXPECT_FALSE(dir.exists("synced/$.$"));
}

// A rename would leave the other name with the old memos, silently: the
// file is not replaced, and says why.
TEST(DailyCheckLinks, AHardLinkedMemoFileIsNotSplit) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  fs::create_hard_link(dir.file("Memoria.dat"), dir.file("copia.dat"));
  const struct stat before = status_of(dir.file("Memoria.dat"));
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete_then_keep(s));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  expect_failure_message(s, "Impossibile sostituire Memoria.Dat : ha altri collegamenti fisici !");
  EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
  EXPECT_EQ(status_of(dir.file("copia.dat")).st_ino, before.st_ino);
  EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
  EXPECT_FALSE(dir.exists("$.$"));
}

TEST(DailyCheckFailure, ATemporaryFileLeftByABrokenRunIsEmptiedFirst) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  dir.write_file("$.$", std::string(5000, '#') + "\r\n" +
                            with_dos_line_ends({memo_record("010101", "Avanzo", "")}));
  Session s(daily_check(dir));
  ASSERT_TRUE(answer_delete_then_keep(s));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), WITHOUT_FIRST);
  EXPECT_FALSE(dir.exists("$.$"));
}

// --- Two runs at once -------------------------------------------------------------------

TEST(DailyCheckConcurrency, ASecondCheckTouchesNothingWhileOneRuns) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO);
  Session first(daily_check(dir));
  ASSERT_TRUE(first.wait_for_input());
  const struct stat memo_before = status_of(dir.file("Memoria.dat"));

  // The second reports at once, and asks nothing that the first would lose.
  for (const char* mode : {"-d", "-q"}) {
    SCOPED_TRACE(mode);
    Session second(scadorin({mode}, dir.path(), TODAY));
    expect_report_only(second, "Un altro controllo delle scadenze \u00e8 in corso.", 17);
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
  }
  EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), memo_before));
  EXPECT_FALSE(dir.exists("$.$")) << "nothing is copied before the first change";

  // The first run is not disturbed.
  first.send("A");
  ASSERT_TRUE(first.wait_for_input());
  first.send("x");
  ASSERT_EQ(first.wait_for_exit(), ExitStatus::with_code(0)) << first.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({"150625" + FIRST_DUE.substr(6), FAR, SECOND_DUE}));
}

// A memo confirmed in memo entry while the check waits at its last prompt
// reaches the memo file that the check leaves. Behind a plain end the scan
// reads it itself; behind a 0x1A, which the scan has already seen, only the
// copy made under the lock brings it over.
struct AppendCase {
  const char* name;
  std::string text_end;  // what follows the last record
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

// Memo entry, while a check waits: the memo of 20 July 2024 typed and
// confirmed; true once the entry waits again.
testing::AssertionResult enter_new_memo(Session& entry) {
  for (const char* typed : {"200724\r", "Nuovo promemoria\r", "3\r", "s"}) {
    testing::AssertionResult waiting = entry.wait_for_input();
    if (!waiting) return waiting;
    entry.send(typed);
  }
  return entry.wait_for_input();
}

class AppendDuringCheck : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendDuringCheck, TheEnteredMemoIsKept) {
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO + GetParam().text_end);
  Session check(daily_check(dir));
  ASSERT_TRUE(answer_delete(check));

  Session entry(scadorin({}, dir.path()));
  ASSERT_TRUE(enter_new_memo(entry));
  entry.send(keys::enter);
  ASSERT_EQ(entry.wait_for_exit(), ExitStatus::with_code(0)) << entry.screen_dump();
  const std::string entered = with_dos_line_ends({memo_record("200724", "Nuovo promemoria", "3")});
  ASSERT_EQ(dir.read_file("Memoria.dat"), MEMO + entered);

  check.send("M");
  ASSERT_EQ(check.wait_for_exit(), ExitStatus::with_code(0)) << check.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({FAR, "010724" + SECOND_DUE.substr(6)}) + entered);
  EXPECT_FALSE(dir.exists("$.$"));
}

INSTANTIATE_TEST_SUITE_P(DailyCheckConcurrency, AppendDuringCheck,
                         testing::Values(AppendCase{"after_the_last_line", ""},
                                         AppendCase{"over_a_closing_0x1A", "\x1a"}),
                         param_name);

// Before a 0x1A with more after it a memo goes in only through a
// replacement, which the copy of a check at work holds back: memo entry
// says so at once and keeps the file as it is; the check's result keeps
// the 0x1A and what follows.
TEST(DailyCheckConcurrency, AMemoBeforeAKeptEndOfTextWaitsForNoCheck) {
  const std::string rest = "\x1a junk\r\n";
  TempDir dir;
  dir.write_file("Memoria.dat", MEMO + rest);
  Session check(daily_check(dir));
  ASSERT_TRUE(answer_delete(check));

  Session entry(scadorin({}, dir.path()));
  ASSERT_TRUE(enter_new_memo(entry));
  EXPECT_NE(row_of(entry, "Il promemoria non \u00e8 stato registrato."), 0) << entry.screen_dump();
  entry.send(keys::enter);
  ASSERT_EQ(entry.wait_for_exit(), ExitStatus::with_code(1)) << entry.screen_dump();
  ASSERT_EQ(dir.read_file("Memoria.dat"), MEMO + rest);

  check.send("M");
  ASSERT_EQ(check.wait_for_exit(), ExitStatus::with_code(0)) << check.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({FAR, "010724" + SECOND_DUE.substr(6)}) + rest);
  EXPECT_FALSE(dir.exists("$.$"));
}

}  // namespace
