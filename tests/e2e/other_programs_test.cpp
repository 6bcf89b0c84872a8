// The program beside other programs and users: an editor that rewrites the
// memo file in place while the daily check waits at its prompt, memos added
// meanwhile, another user's lock on the memo file, and another user's link
// in the memo file's place.

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"
#include "tests/support/screen_texts.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* TODAY = "2024-06-10";
constexpr uid_t NOBODY = 65534;

// One memo due today, between two that are not.
const std::string ABOVE = memo_record("010125", "Dichiarazione dei redditi", "30");
const std::string DUE = memo_record("010624", "Rinnovare l'abbonamento", "");
const std::string BELOW = memo_record("200924", "Revisione dell'auto", "10");
const std::string MEMO = with_dos_line_ends({ABOVE, DUE, BELOW});
// MEMO once "M" has moved its due memo a month on.
const std::string MOVED = with_dos_line_ends({ABOVE, "010724" + DUE.substr(6), BELOW});
// The memo that memo entry adds in these tests, as typed and as stored.
constexpr char ADDED_SCRIPT[] = "010130\nAggiunto\n1\nS\n\n";
const std::string ADDED = with_dos_line_ends({memo_record("010130", "Aggiunto", "1")});

const std::string KEPT = "Memoria.Dat non \u00e8 stato modificato.";
const std::string NOT_STORED = "Il promemoria non \u00e8 stato registrato.";
const std::string CHANGED = "Impossibile sostituire Memoria.Dat : cambiato da un altro programma !";
const std::string BUSY =
    "Memoria.Dat bloccato da un altro programma: attendo al pi\u00f9 10 secondi";
// Its first words, which fit a row whatever the rest does.
const std::string BUSY_START = "Memoria.Dat bloccato da un altro programma: attendo";
const std::string LINK_REFUSED =
    "Collegamento Memoria.Dat non seguito : appartiene all'utente nobody !";

Launch daily_check(const TempDir& dir) { return scadorin({"-d"}, dir.path(), TODAY); }

// Screen columns of a UTF-8 text: one per character.
int columns(const std::string& text) {
  int count = 0;
  for (char byte : text) count += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return count;
}

// "\n\t <message> \n" and then "\t <next> \n": the message on a row of its
// own after a blank one, the next line below it. The console wraps after
// column 80, so a message whose closing blank reaches column 80 or beyond
// leaves a blank row before the next line.
void expect_shown(const Session& s, const std::string& message, const std::string& next) {
  const int row = row_of(s, message);
  ASSERT_NE(row, 0) << "no \"" << message << "\"\n" << s.screen_dump();
  EXPECT_EQ(s.row_text(row - 1), "") << s.screen_dump();
  EXPECT_EQ(s.row_text(row), std::string(9, ' ') + message) << s.screen_dump();
  const int after = 10 + columns(message) >= SCREEN_COLUMNS ? row + 2 : row + 1;
  EXPECT_EQ(s.row_text(after), std::string(9, ' ') + next) << s.screen_dump();
}

struct stat status_of(const fs::path& path) {
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return status;
}

// In a child that is user and group 65534 with no other groups: true when
// action returned true there.
bool as_nobody(const std::function<bool()>& action) {
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool dropped = setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
                         setresuid(NOBODY, NOBODY, NOBODY) == 0;
    _exit(dropped && action() ? 0 : 1);
  }
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// flock -x on a file, taken by user 65534 in a child process and held until
// release() or the end of the test.
class LockHeldByNobody {
 public:
  explicit LockHeldByNobody(const fs::path& path) {
    const std::string name = path.string();
    int held[2];
    int go[2];
    if (pipe2(held, O_CLOEXEC) != 0 || pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    holder_ = fork();
    if (holder_ < 0) throw std::runtime_error("fork");
    if (holder_ == 0) {
      close(held[0]);
      close(go[1]);
      const bool dropped = setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
                           setresuid(NOBODY, NOBODY, NOBODY) == 0;
      const int fd = dropped ? open(name.c_str(), O_RDONLY) : -1;
      if (fd < 0 || flock(fd, LOCK_EX) != 0 || write(held[1], "h", 1) != 1) _exit(1);
      char byte = 0;
      (void)!read(go[0], &byte, 1);  // until the write end closes
      _exit(0);
    }
    close(held[1]);
    close(go[0]);
    release_ = go[1];
    char byte = 0;
    taken_ = read(held[0], &byte, 1) == 1;
    close(held[0]);
  }
  ~LockHeldByNobody() { release(); }
  LockHeldByNobody(const LockHeldByNobody&) = delete;
  LockHeldByNobody& operator=(const LockHeldByNobody&) = delete;

  bool taken() const { return taken_; }
  void release() {
    if (release_ < 0) return;
    close(release_);
    release_ = -1;
    waitpid(holder_, nullptr, 0);
  }

 private:
  pid_t holder_ = -1;
  int release_ = -1;
  bool taken_ = false;
};

// --- Another user's lock on the memo directory ------------------------------------------

// Any user who can read the memo directory can lock it. The check, run by
// user 65534, keeps its lock in its runtime directory, where no one else
// can open it, and runs; only where it has none is the directory's lock
// its own, and then a held one makes it report at once, never wait.
TEST(AnotherUsersLock, OnTheMemoDirectoryStopsNoCheck) {
  const struct {
    const char* name;
    bool runtime_directory;
  } cases[] = {{"with a runtime directory", true}, {"without one", false}};
  if (fs::exists("/run/user/" + std::to_string(NOBODY))) GTEST_SKIP() << "nobody has a runtime";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.open_to_everyone();
    dir.write_file("Memoria.dat", MEMO);
    ASSERT_EQ(chown(dir.path().c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chown(dir.file("Memoria.dat").c_str(), NOBODY, NOBODY), 0);
    TempDir runtime;
    runtime.open_to_everyone();
    ASSERT_EQ(chown(runtime.path().c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);

    const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    Launch launch = daily_check(dir);
    launch.unprivileged = true;
    if (c.runtime_directory) launch.environment = {{"XDG_RUNTIME_DIR", runtime.path().string()}};
    Session s(launch);
    if (c.runtime_directory) {
      ASSERT_TRUE(s.wait_for_input());
      s.send("M");
      ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
      EXPECT_EQ(dir.read_file("Memoria.dat"), MOVED);
    } else {
      ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
      EXPECT_NE(row_of(s, "Un altro controllo delle scadenze \u00e8 in corso."), 0)
          << s.screen_dump();
      EXPECT_NE(row_of(s, "Rinnovare l'abbonamento"), 0) << s.screen_dump();
      EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    }
    close(held);
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// --- An editor rewrites the file while the check waits -----------------------------------

// As `cat > Memoria.dat` saves it: the same file, truncated and written anew.
void rewrite_in_place(const fs::path& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(close(fd), 0);
}

struct RewriteCase {
  const char* name;
  std::string edited;  // what the editor writes over original
  std::string original = MEMO;
};

// Fifty memos, the second one due, the others far ahead; notices[k] is the
// notice of memo k + 1, "5" unless given. swapped exchanges two memos.
std::string fifty_memos(const std::map<int, std::string>& notices = {},
                        std::pair<int, int> swapped = {0, 0}) {
  std::vector<std::string> lines;
  for (int k = 1; k <= 50; ++k) {
    auto given = notices.find(k);
    lines.push_back(k == 2 ? DUE
                           : memo_record("0101" + std::to_string(30 + k % 20),
                                         "Promemoria " + std::to_string(k),
                                         given == notices.end() ? "5" : given->second));
  }
  if (swapped.first != 0) std::swap(lines[swapped.first - 1], lines[swapped.second - 1]);
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

void PrintTo(const RewriteCase& c, std::ostream* out) { *out << c.name; }

class RewrittenInPlace : public testing::TestWithParam<RewriteCase> {};

// The check's copy holds byte ranges of the file at the offsets it read
// them from: over a rewritten file they are other bytes, so it must not
// replace it.
TEST_P(RewrittenInPlace, TheDailyCheckLeavesTheEditorsFile) {
  const std::string& edited = GetParam().edited;
  TempDir dir;
  dir.write_file("Memoria.dat", GetParam().original);
  const ino_t inode = status_of(dir.file("Memoria.dat")).st_ino;
  Session s(daily_check(dir));
  ASSERT_TRUE(s.wait_for_input());
  ASSERT_NE(row_of(s, ACTION_PROMPT), 0) << s.screen_dump();

  rewrite_in_place(dir.file("Memoria.dat"), edited);
  ASSERT_EQ(status_of(dir.file("Memoria.dat")).st_ino, inode);
  s.send("E");
  ASSERT_TRUE(s.wait_for_input());
  s.send("S");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  expect_shown(s, CHANGED, KEPT);
  EXPECT_EQ(dir.read_file("Memoria.dat"), edited);
  EXPECT_EQ(status_of(dir.file("Memoria.dat")).st_ino, inode) << "not replaced";
  EXPECT_FALSE(dir.exists("$.$"));
}

// Rewritten while the check reads it, before anything is asked: the
// questions are about the file as it is now, and the answers are saved in
// it. Each due line (the due memo, a short line) is deleted.
TEST_P(RewrittenInPlace, BeforeTheFirstQuestionTheCheckReadsTheNewText) {
  const std::string& edited = GetParam().edited;
  TempDir dir;
  dir.write_file("Memoria.dat", GetParam().original);
  const ino_t inode = status_of(dir.file("Memoria.dat")).st_ino;
  Launch launch = daily_check(dir);
  launch.environment = {{"LD_PRELOAD", fake_clock_library() + ":" + SYSTEM_FAULTS_LIBRARY},
                        {"FAULT_REWRITTEN_AFTER_READ", edited}};
  std::string expected;
  int due = 0;
  for (std::size_t at = 0; at < edited.size();) {
    const std::size_t end = edited.find("\r\n", at) + 2;
    const std::string line = edited.substr(at, end - at - 2);
    if (line == DUE || line.size() < DUE.size())
      ++due;
    else
      expected += line + "\r\n";
    at = end;
  }
  Session s(launch);
  for (int answered = 0; answered < due; ++answered) {
    ASSERT_TRUE(s.wait_for_input());
    ASSERT_NE(row_of(s, ACTION_PROMPT), 0) << s.screen_dump();
    if (answered == 0) {
      ASSERT_EQ(dir.read_file("Memoria.dat"), edited) << "not rewritten before the question";
    }
    s.send("E");
    ASSERT_TRUE(s.wait_for_input());
    s.send("S");
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), expected);
  EXPECT_NE(status_of(dir.file("Memoria.dat")).st_ino, inode) << "replaced";
  EXPECT_EQ(row_of(s, CHANGED), 0) << s.screen_dump();
  EXPECT_FALSE(dir.exists("$.$"));
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, RewrittenInPlace,
    testing::Values(
        RewriteCase{"a_memo_added_on_top",
                    with_dos_line_ends({memo_record("150724", "Scritto da un editor", "2"), ABOVE,
                                        DUE, BELOW})},
        RewriteCase{"a_short_line_added", with_dos_line_ends({ABOVE, "nota", DUE, BELOW})},
        RewriteCase{"the_line_above_removed", with_dos_line_ends({DUE, BELOW})},
        // The same size: only the text itself shows the change.
        RewriteCase{"the_lines_sorted_by_date", with_dos_line_ends({DUE, BELOW, ABOVE})},
        // Four digits rewritten 16 records apart, each change undone by
        // another: sums of the bytes cannot see it.
        RewriteCase{"four_digits_that_cancel",
                    fifty_memos({{1, "20"}, {17, "10"}, {33, "10"}, {49, "20"}}),
                    fifty_memos({{1, "10"}, {17, "20"}, {33, "20"}, {49, "10"}})},
        RewriteCase{"two_memos_swapped", fifty_memos({}, {10, 20}), fifty_memos()}),
    param_name);

// Records added behind the text the check read, by memo entry under the
// lock or by an editor that writes the old text back with a memo after it,
// are carried over into the file the check leaves.
TEST(AddedWhileTheCheckWaits, IsKeptBehindTheMovedMemo) {
  const struct {
    const char* name;
    bool by_memo_entry;
  } cases[] = {{"memo entry's append", true}, {"an editor's rewrite", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    Session check(daily_check(dir));
    ASSERT_TRUE(check.wait_for_input());
    ASSERT_NE(row_of(check, ACTION_PROMPT), 0) << check.screen_dump();

    if (c.by_memo_entry) {
      Launch entry = scadorin({}, dir.path());
      entry.stdin_source = Stdin::pipe;
      entry.stdin_bytes = ADDED_SCRIPT;
      CapturedRun run = run_without_terminal(entry);
      ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    } else {
      rewrite_in_place(dir.file("Memoria.dat"), MEMO + ADDED);
    }
    ASSERT_EQ(dir.read_file("Memoria.dat"), MEMO + ADDED);

    check.send("M");
    ASSERT_EQ(check.wait_for_exit(), ExitStatus::with_code(0)) << check.screen_dump();
    EXPECT_EQ(row_of(check, "Impossibile"), 0) << check.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), MOVED + ADDED);
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// --- Another user holds the memo file's lock -------------------------------------------

struct LockCase {
  const char* name;
  bool memo_entry;        // else the daily check
  std::string gave_up;    // the failure once the wait is over
  std::string after;      // the line below it
  std::string when_done;  // the memo file once the lock is released in time
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class LockHeld : public testing::TestWithParam<LockCase> {
 protected:
  void SetUp() override {
    dir_.open_to_everyone();
    dir_.write_file("Memoria.dat", MEMO);
    fs::permissions(dir_.file("Memoria.dat"), fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
  }

  Launch launch() const {
    return GetParam().memo_entry ? scadorin({}, dir_.path(), TODAY) : daily_check(dir_);
  }

  // Up to the key that needs the lock: "M" at the check's prompt, or "S"
  // to a new memo in memo entry.
  testing::AssertionResult ask_for_the_lock(Session& s) const {
    if (auto waiting = s.wait_for_input(); !waiting) return waiting;
    if (GetParam().memo_entry) {
      for (const char* line : {"010130\r", "Aggiunto\r", "1\r"}) {
        s.send(line);
        if (auto waiting = s.wait_for_input(); !waiting) return waiting;
      }
      s.send("S");
    } else {
      s.send("M");
    }
    return testing::AssertionSuccess();
  }

  TempDir dir_;
};

// The wait is told before it starts, lasts the 10 seconds it names, and
// ends in a failure that leaves the memo file as it was.
TEST_P(LockHeld, IsWaitedForTenSecondsThenGivenUp) {
  const LockCase& c = GetParam();
  LockHeldByNobody lock(dir_.file("Memoria.dat"));
  ASSERT_TRUE(lock.taken());
  Session s(launch());
  ASSERT_TRUE(ask_for_the_lock(s));
  const auto asked = Clock::now();

  EXPECT_TRUE(s.wait_for_text(BUSY_START, 2s)) << "the wait is told before it starts";
  ASSERT_TRUE(s.wait_for_text(c.gave_up, 30s));
  const auto waited = Clock::now() - asked;
  EXPECT_GE(waited, 9s);
  EXPECT_LT(waited, 30s);
  if (c.memo_entry) {
    ASSERT_TRUE(s.wait_for_input());
    EXPECT_EQ(s.row_text(s.cursor().row).rfind(" Data   GGMMAA : ", 0), 0u) << s.screen_dump();
    s.send(keys::enter);
  }
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  const int busy_row = row_of(s, BUSY_START);
  ASSERT_NE(busy_row, 0) << s.screen_dump();
  EXPECT_EQ(s.row_text(busy_row - 1), "") << s.screen_dump();
  EXPECT_EQ(s.row_text(busy_row), std::string(9, ' ') + BUSY) << "on one row\n" << s.screen_dump();
  expect_shown(s, c.gave_up, c.after);
  EXPECT_GT(row_of(s, c.gave_up), busy_row) << s.screen_dump();
  EXPECT_EQ(dir_.read_file("Memoria.dat"), MEMO);
  EXPECT_FALSE(dir_.exists("$.$"));
}

// A lock let go while the program waits: it goes on at once.
TEST_P(LockHeld, ReleasedDuringTheWaitTheWorkGoesOn) {
  const LockCase& c = GetParam();
  LockHeldByNobody lock(dir_.file("Memoria.dat"));
  ASSERT_TRUE(lock.taken());
  Session s(launch());
  ASSERT_TRUE(ask_for_the_lock(s));
  const auto asked = Clock::now();
  std::this_thread::sleep_until(asked + 2s);
  lock.release();
  if (c.memo_entry) {
    ASSERT_TRUE(s.wait_for_input(30s));
    EXPECT_EQ(s.row_text(s.cursor().row).rfind(" Data   GGMMAA : ", 0), 0u) << s.screen_dump();
    s.send(keys::enter);
  }
  ASSERT_EQ(s.wait_for_exit(30s), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_LT(Clock::now() - asked, 8s) << "not the whole wait";

  EXPECT_NE(row_of(s, BUSY_START), 0) << s.screen_dump();
  EXPECT_EQ(row_of(s, "Impossibile"), 0) << s.screen_dump();
  EXPECT_EQ(dir_.read_file("Memoria.dat"), c.when_done);
  EXPECT_FALSE(dir_.exists("$.$"));
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, LockHeld,
    testing::Values(LockCase{"daily_check", false,
                             "Impossibile bloccare Memoria.Dat : bloccato da un altro programma !",
                             KEPT, MOVED},
                    LockCase{"memo_entry", true,
                             "Impossibile aggiungere a Memoria.Dat : bloccato da un altro "
                             "programma !",
                             NOT_STORED, MEMO + ADDED}),
    param_name);

// --- Another user's link in the memo file's place -------------------------------------

struct LinkCase {
  const char* name;
  fs::perms directory_mode;
  bool target_exists;  // else the link leads to a name not yet taken
  // The memo file is the user's own link to the other user's link, which
  // lies in a shared directory of its own.
  bool chained = false;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

constexpr fs::perms STICKY_SHARED = fs::perms::all | fs::perms::sticky_bit;

// A due memo, so that any mode that read it would show it.
const std::string SECRET = with_dos_line_ends({memo_record("010624", "Segreto di root", "5")});

class AnotherUsersLink : public testing::TestWithParam<LinkCase> {};

// Root's private file behind a link that user 65534 made in a directory
// everyone may write: no mode reads, writes or makes it, and each says whose
// link it refused.
TEST_P(AnotherUsersLink, IsRefusedInEveryMode) {
  const LinkCase& c = GetParam();
  TempDir memo_dir;
  fs::permissions(memo_dir.path(), c.directory_mode);
  TempDir private_dir;
  const fs::path secret = private_dir.file("private");
  if (c.target_exists) {
    private_dir.write_file("private", SECRET);
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::string target = secret.string();
  const std::string link = memo_dir.file("Memoria.dat").string();
  TempDir shared_dir;
  fs::permissions(shared_dir.path(), c.directory_mode);
  const std::string planted = c.chained ? shared_dir.file("planted").string() : link;
  ASSERT_TRUE(as_nobody([&] { return symlink(target.c_str(), planted.c_str()) == 0; }));
  ASSERT_EQ(status_of(planted).st_uid, NOBODY);
  if (c.chained) fs::create_symlink(planted, link);

  auto private_untouched = [&] {
    if (c.target_exists) {
      EXPECT_EQ(private_dir.read_file("private"), SECRET);
    } else {
      EXPECT_FALSE(private_dir.exists("private")) << "made through the link";
    }
    EXPECT_FALSE(private_dir.exists("$.$"));
    EXPECT_FALSE(memo_dir.exists("$.$"));
    EXPECT_EQ(fs::read_symlink(planted), secret);
    if (c.chained) {
      EXPECT_EQ(fs::read_symlink(link), planted);
    }
  };
  {
    SCOPED_TRACE("daily check");
    Session s(scadorin({"-d"}, memo_dir.path(), TODAY));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
    expect_shown(s, LINK_REFUSED, KEPT);
    EXPECT_EQ(row_of(s, "Segreto"), 0) << s.screen_dump();
    private_untouched();
  }
  {
    SCOPED_TRACE("memo entry");
    Session s(scadorin({}, memo_dir.path(), TODAY));
    if (s.wait_for_input(2000ms)) s.send(keys::enter);
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
    const int row = row_of(s, LINK_REFUSED);
    ASSERT_NE(row, 0) << s.screen_dump();
    EXPECT_EQ(s.row_text(row), std::string(9, ' ') + LINK_REFUSED) << s.screen_dump();
    // Said once: no field is asked for after the listing refused the link.
    const std::string screen = s.screen_text();
    EXPECT_EQ(screen.find(LINK_REFUSED, screen.find(LINK_REFUSED) + 1), std::string::npos)
        << s.screen_dump();
    EXPECT_EQ(row_of(s, "Data   GGMMAA"), 0) << s.screen_dump();
    EXPECT_EQ(row_of(s, "Segreto"), 0) << s.screen_dump();
    private_untouched();
  }
  {
    SCOPED_TRACE("--add");
    CapturedRun run =
        run_without_terminal(scadorin({"--add", "010125", "x", "5"}, memo_dir.path()));
    EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
    EXPECT_EQ(run.output.rfind(LINK_REFUSED + "\n", 0), 0u) << run.output;
    private_untouched();
  }
  {
    SCOPED_TRACE("calendar export");
    // Standard output to a file of its own, standard error to the pipe.
    const fs::path calendar = private_dir.file("calendar.ics");
    Launch ics = scadorin({"-c", "exec \"$0\" --ics >\"$1\"", SCADORIN_BINARY, calendar.string()},
                          memo_dir.path());
    ics.program = "/bin/sh";
    CapturedRun run = run_without_terminal(ics);
    EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
    EXPECT_EQ(run.output, LINK_REFUSED + "\n");
    EXPECT_EQ(private_dir.read_file("calendar.ics"), "");
    fs::remove(calendar);
    private_untouched();
  }
}

INSTANTIATE_TEST_SUITE_P(
    OtherPrograms, AnotherUsersLink,
    testing::Values(LinkCase{"in_a_sticky_directory", STICKY_SHARED, true},
                    LinkCase{"in_a_directory_without_the_sticky_bit", fs::perms::all, true},
                    LinkCase{"to_a_missing_file_in_a_sticky_directory", STICKY_SHARED, false},
                    LinkCase{"to_a_missing_file_without_the_sticky_bit", fs::perms::all, false},
                    LinkCase{"behind_the_users_own_link", STICKY_SHARED, true, true},
                    LinkCase{"to_a_missing_file_behind_the_users_own_link", fs::perms::all, false,
                             true}),
    param_name);

// The running user's own link in the same directories is followed: the
// export reads through it, the check replaces the file it leads to.
TEST(OwnLink, IsFollowedInASharedDirectory) {
  for (fs::perms mode : {STICKY_SHARED, fs::perms::all}) {
    SCOPED_TRACE(mode == STICKY_SHARED ? "sticky" : "not sticky");
    TempDir memo_dir;
    fs::permissions(memo_dir.path(), mode);
    TempDir elsewhere;
    elsewhere.write_file("memo.dat", MEMO);
    fs::create_symlink(elsewhere.file("memo.dat"), memo_dir.file("Memoria.dat"));

    CapturedRun run = run_without_terminal(scadorin({"--ics"}, memo_dir.path()));
    EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    EXPECT_NE(run.output.find("Rinnovare l'abbonamento"), std::string::npos) << run.output;

    Session s(scadorin({"-d"}, memo_dir.path(), TODAY));
    ASSERT_TRUE(s.wait_for_input());
    s.send("E");
    ASSERT_TRUE(s.wait_for_input());
    s.send("S");
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    EXPECT_EQ(elsewhere.read_file("memo.dat"), with_dos_line_ends({ABOVE, BELOW}));
    EXPECT_TRUE(fs::is_symlink(memo_dir.file("Memoria.dat")));
    EXPECT_FALSE(elsewhere.exists("$.$"));
  }
}

}  // namespace
