// Failures that no file a test lays out can give, made by a library
// preloaded into the program (tests/tools/system_faults.cpp): a bad block
// in the memo file under the daily check, memo entry and the calendar
// export; a directory sync and a close of the copy that fail; another
// program's $.$ made just before the check's own. And two things beyond
// the memo file's bytes: the directory's default ACL, which the
// replacement must not take, and the calendar's stamp in UTC.
//
// The program runs on the real clock here (the library takes the place of
// libfaketime), so the due memos are long past and the others far ahead.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

const std::string PAST = memo_record("010190", "Scaduto da tempo", "");
const std::string ALSO_PAST = memo_record("020190", "Scaduto anche questo", "");
const std::string FAR = memo_record("010149", "Dichiarazione dei redditi", "30");
const std::string LAST = memo_record("030149", "Ultimo lontano", "30");
// PAST as "M" leaves it: a month ahead.
const std::string PAST_MOVED = "010290" + PAST.substr(6);

constexpr long long RECORD_BYTES = 46;  // a record and its CR LF
const std::string READ_ERROR = "Errore di lettura di Memoria.Dat : Input/output error !";

using Faults = std::vector<std::pair<std::string, std::string>>;

Launch with_faults(std::vector<std::string> args, const TempDir& dir, Faults faults) {
  Launch launch = scadorin(std::move(args), dir.path());
  launch.environment = std::move(faults);
  launch.environment.emplace_back("LD_PRELOAD", SYSTEM_FAULTS_LIBRARY);
  return launch;
}

Faults bad_block_at(long long offset) { return {{"FAULT_READ_FROM", std::to_string(offset)}}; }

// Waits for each prompt of the check and answers it with a key.
testing::AssertionResult answer(Session& s, std::string_view keys) {
  for (char key : keys) {
    if (auto waiting = s.wait_for_input(); !waiting) return waiting;
    s.send(std::string(1, key));
  }
  return testing::AssertionSuccess();
}

// "\n\t <what> : <reason> ! \n", then that the memo file was kept, unless
// it was replaced before the failure.
void expect_check_failure(const Session& s, const std::string& message, bool kept = true) {
  int row = row_of(s, message);
  ASSERT_NE(row, 0) << "no \"" << message << "\"\n" << s.screen_dump();
  EXPECT_EQ(s.row_text(row - 1), "") << s.screen_dump();
  EXPECT_EQ(s.row_text(row), std::string(9, ' ') + message);
  const std::string kept_words = "Memoria.Dat non \u00e8 stato modificato.";
  if (kept) {
    EXPECT_EQ(s.row_text(row + 1), std::string(9, ' ') + kept_words) << s.screen_dump();
  } else {
    EXPECT_EQ(row_of(s, kept_words), 0) << s.screen_dump();
  }
  EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
}

// --- A bad block in the memo file ----------------------------------------------------------

struct ScanCase {
  const char* name;
  std::string memo;
  long long bad_block;  // the first offset that cannot be read
  const char* key;      // the answers to the due memos the scan reads
  const char* calls;    // the calls that see the block; nullptr for all
  std::string message;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.name; }

std::string many_far_memos() {
  std::string memo = with_dos_line_ends({PAST});
  for (int i = 0; i < 2000; ++i) memo += with_dos_line_ends({FAR});
  return memo + with_dos_line_ends({LAST});
}

class BadBlockInTheScan : public testing::TestWithParam<ScanCase> {};

// The copy holds only what came before the block: replacing the memo file
// with it would lose every memo behind it.
TEST_P(BadBlockInTheScan, TheMemoFileIsNotReplaced) {
  const ScanCase& c = GetParam();
  TempDir dir;
  dir.write_file("Memoria.dat", c.memo);
  const struct stat before = status_of(dir.file("Memoria.dat"));
  Faults faults = bad_block_at(c.bad_block);
  if (c.calls != nullptr) faults.emplace_back("FAULT_READ_CALLS", c.calls);
  Session s(with_faults({"-d"}, dir, faults));
  ASSERT_TRUE(answer(s, c.key));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

  EXPECT_NE(row_of(s, "Scaduto da tempo"), 0) << s.screen_dump();
  expect_check_failure(s, c.message);
  EXPECT_EQ(dir.read_file("Memoria.dat"), c.memo);
  EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
  EXPECT_FALSE(dir.exists("$.$"));
}

const std::string FOUR_MEMOS = with_dos_line_ends({PAST, FAR, ALSO_PAST, LAST});

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, BadBlockInTheScan,
    testing::Values(
        ScanCase{"within_a_line", FOUR_MEMOS, RECORD_BYTES + 20, "M", nullptr, READ_ERROR},
        ScanCase{"at_a_line_start", FOUR_MEMOS, 2 * RECORD_BYTES, "M", nullptr, READ_ERROR},
        // Behind the first 64 KiB that the scan reads at once.
        ScanCase{"past_the_first_block", many_far_memos(), 65536 + 1000, "M", nullptr, READ_ERROR},
        // Nothing to replace, but the check did not see every memo.
        ScanCase{"with_nothing_changed", FOUR_MEMOS, RECORD_BYTES + 20, "x", nullptr, READ_ERROR},
        // The copy reads the memo file again, in the kernel or by pread: a
        // block only those reads meet (the scan's were served from the page
        // cache) leaves a copy with a hole. An EIO there cannot tell which
        // file failed, and is told as the copy's.
        ScanCase{"in_the_copys_reads", FOUR_MEMOS, RECORD_BYTES + 20, "Mx", "copy_file_range,pread",
                 "Impossibile scrivere il file $.$ : Input/output error !"}),
    param_name);

// A memo entered while the check waits goes in behind the 0x1A that ended
// the scan, so only the re-read under the lock finds it; that read fails.
TEST(BadBlock, InTheRecordsAppendedDuringTheCheckKeepsThem) {
  TempDir dir;
  const std::string memo = with_dos_line_ends({PAST, FAR, ALSO_PAST});
  dir.write_file("Memoria.dat", memo + "\x1a");
  // The whole file as it is reads; what is written past it does not.
  Session check(with_faults({"-d"}, dir, bad_block_at(static_cast<long long>(memo.size()) + 1)));
  ASSERT_TRUE(answer(check, "M"));
  ASSERT_TRUE(check.wait_for_input());

  Session entry(scadorin({}, dir.path()));
  for (std::string_view typed : {"200724\r", "Nuovo promemoria\r", "3\r", "s", "\r"}) {
    ASSERT_TRUE(entry.wait_for_input());
    entry.send(typed);
  }
  ASSERT_EQ(entry.wait_for_exit(), ExitStatus::with_code(0)) << entry.screen_dump();
  const std::string entered = with_dos_line_ends({memo_record("200724", "Nuovo promemoria", "3")});
  ASSERT_EQ(dir.read_file("Memoria.dat"), memo + entered);

  check.send("x");
  ASSERT_EQ(check.wait_for_exit(), ExitStatus::with_code(1)) << check.screen_dump();
  expect_check_failure(check, READ_ERROR);
  EXPECT_EQ(dir.read_file("Memoria.dat"), memo + entered);
  EXPECT_FALSE(dir.exists("$.$"));
}

// Memo entry lists the memos before the block and goes on to ask for new
// ones; a memo confirmed then is not added to a file whose end it cannot
// read (a 0x1A there would hide it), and says so.
TEST(BadBlock, InMemoEntryStopsTheListAndRefusesTheAppend) {
  TempDir dir;
  dir.write_file("Memoria.dat", FOUR_MEMOS);
  const struct stat before = status_of(dir.file("Memoria.dat"));
  Session s(with_faults({}, dir, bad_block_at(2 * RECORD_BYTES + 20)));
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_NE(row_of(s, "Scaduto da tempo"), 0) << s.screen_dump();
  EXPECT_NE(row_of(s, "Dichiarazione dei redditi"), 0) << s.screen_dump();
  EXPECT_EQ(row_of(s, "Ultimo lontano"), 0) << s.screen_dump();
  EXPECT_NE(row_of(s, "Data   GGMMAA :"), 0) << s.screen_dump();

  for (std::string_view typed : {"200724\r", "Nuovo promemoria\r", "3\r", "s"}) {
    s.send(typed);
    ASSERT_TRUE(s.wait_for_input());
  }
  const std::string refused = "Impossibile aggiungere a Memoria.Dat : Input/output error !";
  const int row = row_of(s, refused);
  EXPECT_NE(row, 0) << s.screen_dump();
  if (row != 0) {
    EXPECT_EQ(s.row_text(row), std::string(9, ' ') + refused);
  }
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), FOUR_MEMOS);
  EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
}

// The list is all memo entry shows of the memo file: one cut short by a
// read error says so, as the check and the export do, and the run ends
// with status 1 (the manual: a memo file that cannot be read).
TEST(BadBlock, InMemoEntrysListIsTold) {
  TempDir dir;
  dir.write_file("Memoria.dat", FOUR_MEMOS);
  Session s(with_faults({}, dir, bad_block_at(2 * RECORD_BYTES + 20)));
  ASSERT_TRUE(s.wait_for_input());
  const int row = row_of(s, READ_ERROR);
  EXPECT_NE(row, 0) << s.screen_dump();
  if (row != 0) {
    EXPECT_EQ(s.row_text(row), std::string(9, ' ') + READ_ERROR);
  }
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), FOUR_MEMOS);
}

// The calendar on standard output, standard error apart.
struct Export {
  CapturedRun run;  // its output is standard error alone
  std::string calendar;
};

Export export_calendar(const TempDir& dir, Faults faults) {
  TempDir out;
  Launch launch = with_faults({}, dir, std::move(faults));
  launch.program = "/bin/sh";
  launch.args = {"-c", "exec \"$0\" --ics >\"$1\"", SCADORIN_BINARY,
                 out.file("calendar.ics").string()};
  Export result{run_without_terminal(launch), ""};
  if (out.exists("calendar.ics")) result.calendar = out.read_file("calendar.ics");
  return result;
}

// An importer must not take a calendar cut short for the whole.
TEST(BadBlock, InTheCalendarExportLeavesTheCalendarOpen) {
  TempDir dir;
  dir.write_file("Memoria.dat", FOUR_MEMOS);
  Export done = export_calendar(dir, bad_block_at(2 * RECORD_BYTES + 20));
  ASSERT_EQ(done.run.status, ExitStatus::with_code(1)) << done.run.output;
  EXPECT_EQ(done.run.output, READ_ERROR + "\n");
  EXPECT_TRUE(done.calendar.starts_with("BEGIN:VCALENDAR\r\n")) << done.calendar;
  EXPECT_NE(done.calendar.find("SUMMARY:Dichiarazione dei redditi\r\n"), std::string::npos)
      << done.calendar;
  EXPECT_EQ(done.calendar.find("Ultimo lontano"), std::string::npos) << done.calendar;
  EXPECT_EQ(done.calendar.find("END:VCALENDAR"), std::string::npos) << done.calendar;
  EXPECT_EQ(dir.read_file("Memoria.dat"), FOUR_MEMOS);
}

// --- The replacement's last steps ----------------------------------------------------------

TEST(DailyCheckCommit, AFailedCloseOrDirectorySyncIsReported) {
  const struct {
    const char* name;
    Faults faults;
    const char* message;
    bool replaced;  // the failure came after the rename
  } cases[] = {
      {"close of the copy",
       {{"FAULT_CLOSE", "$.$"}},
       "Impossibile scrivere il file $.$ : Input/output error !",
       false},
      {"sync of the directory",
       {{"FAULT_FSYNC_DIRECTORY", "1"}},
       "Impossibile registrare Memoria.Dat : Input/output error !",
       true},
  };
  const std::string memo = with_dos_line_ends({PAST, FAR, ALSO_PAST});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    Session s(with_faults({"-d"}, dir, c.faults));
    ASSERT_TRUE(answer(s, "Mx"));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
    expect_check_failure(s, c.message, !c.replaced);
    EXPECT_EQ(dir.read_file("Memoria.dat"),
              c.replaced ? with_dos_line_ends({PAST_MOVED, FAR, ALSO_PAST}) : memo);
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// A file system that cannot sync a directory says so with EINVAL: that
// is no failure, and the check's replacement and memo entry's new file
// stand.
TEST(DailyCheckCommit, ADirectorySyncRefusedWithEinvalIsNoFailure) {
  const Faults refused = {{"FAULT_FSYNC_DIRECTORY", "EINVAL"}};
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({PAST, FAR, ALSO_PAST}));
  Session s(with_faults({"-d"}, dir, refused));
  ASSERT_TRUE(answer(s, "Mx"));
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(row_of(s, "Impossibile"), 0) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({PAST_MOVED, FAR, ALSO_PAST}));

  TempDir empty;
  CapturedRun run = run_without_terminal(with_faults({"--add", "010149", "Nuovo"}, empty, refused));
  EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_EQ(empty.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("010149", "Nuovo", "")}));
}

// The directory's default ACL gives every new file, the copy too, an ACL
// of its own: the replacement has the memo file's, none if it had none.
TEST(DailyCheckCommit, TheDirectorysDefaultAclDoesNotReachTheMemoFile) {
  const struct {
    const char* name;
    const char* acl;  // setfacl entries of the memo file, or none
  } cases[] = {{"no ACL on the memo file", nullptr},
               {"an ACL on the memo file", "u:12345:rw,g:54321:r"}};
  const std::string memo = with_dos_line_ends({PAST, FAR, ALSO_PAST});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    const std::string file = dir.file("Memoria.dat").string();
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    if (c.acl != nullptr) {
      ASSERT_EQ(std::system(("setfacl -m " + std::string(c.acl) + " " + file).c_str()), 0);
    }
    ASSERT_EQ(std::system(("setfacl -d -m u:nobody:r " + dir.path().string()).c_str()), 0);
    // The default is in force: a file made now gets it.
    dir.write_file("probe", "");
    ASSERT_NE(
        command_output("getfacl -n --omit-header --absolute-names " + dir.file("probe").string())
            .find("user:65534:r--"),
        std::string::npos);
    fs::remove(dir.file("probe"));
    const std::string acl_before =
        command_output("getfacl -n --omit-header --absolute-names " + file);
    const std::string attributes_before =
        command_output("getfattr -d -m - --absolute-names " + file);
    const struct stat before = status_of(file);

    Session s(scadorin({"-d"}, dir.path()));
    ASSERT_TRUE(answer(s, "Mx"));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

    ASSERT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({PAST_MOVED, FAR, ALSO_PAST}));
    EXPECT_NE(status_of(file).st_ino, before.st_ino) << "replaced, not rewritten";
    EXPECT_EQ(status_of(file).st_mode, before.st_mode);
    EXPECT_EQ(command_output("getfacl -n --omit-header --absolute-names " + file), acl_before);
    EXPECT_EQ(command_output("getfattr -d -m - --absolute-names " + file), attributes_before);
  }
}

// --- The stamp of the calendar -----------------------------------------------------------

// Rome is two hours ahead of UTC in July: a stamp in local time would say 12:20.
TEST(CalendarStamp, IsTheModificationTimeInUtc) {
  ASSERT_TRUE(fs::exists("/usr/share/zoneinfo/Europe/Rome")) << "needs tzdata";
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({PAST, FAR}));
  const timespec times[2] = {{1721038830, 0}, {1721038830, 0}};  // 2024-07-15 10:20:30 UTC
  ASSERT_EQ(utimensat(AT_FDCWD, dir.file("Memoria.dat").c_str(), times, 0), 0);
  Launch launch = scadorin({"--ics"}, dir.path());
  launch.environment = {{"TZ", "Europe/Rome"}};
  CapturedRun run = run_without_terminal(launch);
  ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_NE(run.output.find("\r\nDTSTAMP:20240715T102030Z\r\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("DTSTAMP:20240715T122030"), std::string::npos) << run.output;
}

// --- Another program's $.$ ---------------------------------------------------------------

// Another program makes $.$ between the check's removal of a leftover and
// its own exclusive create. That file is not the check's to remove, at a
// break or at the end.
TEST(DailyCheckCommit, AnotherProgramsTemporaryFileIsLeftAlone) {
  const std::string others = "di un altro programma\n";
  const std::string memo = with_dos_line_ends({PAST, FAR, ALSO_PAST});
  for (bool broken : {true, false}) {
    SCOPED_TRACE(broken ? "Ctrl-C at the next prompt" : "the check runs to its end");
    TempDir dir;
    dir.write_file("Memoria.dat", memo);
    const struct stat before = status_of(dir.file("Memoria.dat"));
    Session s(with_faults({"-d"}, dir, {{"FAULT_MADE_FIRST", others}}));
    ASSERT_TRUE(answer(s, "M"));
    ASSERT_TRUE(s.wait_for_input());
    ASSERT_NE(row_of(s, "Scaduto anche questo"), 0) << s.screen_dump();
    if (broken) {
      s.send(keys::ctrl_c);
      ASSERT_EQ(s.wait_for_exit(), ExitStatus::by_signal(SIGINT)) << s.screen_dump();
    } else {
      s.send("x");
      ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
      expect_check_failure(s, "Impossibile creare il file $.$ : File exists !");
    }
    ASSERT_TRUE(dir.exists("$.$"));
    EXPECT_EQ(dir.read_file("$.$"), others);
    EXPECT_EQ(dir.read_file("Memoria.dat"), memo);
    EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
  }
}

}  // namespace
