// The order of the disk commits, seen through the system calls the program
// makes (a library preloaded into it logs each fsync, fdatasync and rename):
// a replacement syncs its copy before the rename and the directory after
// it; a new memo file's directory is synced with its first memo; a check
// that changes nothing commits nothing.

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

// Due on any real date: the program runs on the real clock here, as the
// log library takes the place of libfaketime.
const std::string LONG_PAST = memo_record("010190", "Scaduto da tempo", "");
const std::string FAR = memo_record("010149", "Dichiarazione dei redditi", "30");

class Logged {
 public:
  explicit Logged(const TempDir& dir)
      : log_(dir.path().parent_path() / (dir.path().filename().string() + ".log")) {}
  ~Logged() { std::filesystem::remove(log_); }
  Launch launch(std::vector<std::string> args, const TempDir& dir) const {
    Launch launch = scadorin(std::move(args), dir.path());
    launch.environment = {{"LD_PRELOAD", SYSCALL_LOG_LIBRARY}, {"SYSCALL_LOG", log_.string()}};
    return launch;
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(log_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path log_;
};

// Where line stands among calls, or -1.
long position(const std::vector<std::string>& calls, const std::string& line) {
  auto at = std::find(calls.begin(), calls.end(), line);
  return at == calls.end() ? -1 : at - calls.begin();
}

std::string joined(const std::vector<std::string>& calls) {
  std::string all;
  for (const std::string& call : calls) all += "  " + call + "\n";
  return all;
}

TEST(Durability, TheCopyIsSyncedBeforeTheRenameAndTheDirectoryAfter) {
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({LONG_PAST, FAR}));
  Logged logged(dir);
  Session s(logged.launch({"-d"}, dir));
  ASSERT_TRUE(s.wait_for_input());
  s.send("E");
  ASSERT_TRUE(s.wait_for_input());
  s.send("S");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  ASSERT_EQ(dir.read_file("Memoria.dat"), with_dos_line_ends({FAR}));

  const std::string where = std::filesystem::canonical(dir.path()).string();
  const std::vector<std::string> calls = logged.calls();
  long copy_synced = position(calls, "fsync " + where + "/$.$");
  long renamed = position(calls, "rename $.$ Memoria.dat");
  long directory_synced = position(calls, "fsync " + where);
  ASSERT_GE(copy_synced, 0) << joined(calls);
  EXPECT_LT(copy_synced, renamed) << joined(calls);
  EXPECT_LT(renamed, directory_synced) << joined(calls);
}

TEST(Durability, ACheckThatChangesNothingCommitsNothing) {
  TempDir dir;
  dir.write_file("Memoria.dat", with_dos_line_ends({LONG_PAST, FAR}));
  Logged logged(dir);
  Session s(logged.launch({"-d"}, dir));
  ASSERT_TRUE(s.wait_for_input());
  s.send("x");
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(logged.calls(), std::vector<std::string>{});
  EXPECT_FALSE(dir.exists("$.$"));
}

// A memo confirmed into a memo file that did not exist: the file's data,
// then the directory that now names it.
TEST(Durability, ANewMemoFileHasItsDirectorySynced) {
  TempDir dir;
  Logged logged(dir);
  Session s(logged.launch({}, dir));
  for (std::string_view typed : {"200724\r", "Nuovo promemoria\r", "3\r", "s"}) {
    ASSERT_TRUE(s.wait_for_input());
    s.send(typed);
  }
  ASSERT_TRUE(s.wait_for_input());
  const std::string where = std::filesystem::canonical(dir.path()).string();
  std::vector<std::string> calls = logged.calls();
  long data_synced = position(calls, "fdatasync " + where + "/Memoria.dat");
  long directory_synced = position(calls, "fsync " + where);
  ASSERT_GE(data_synced, 0) << joined(calls);
  EXPECT_LT(data_synced, directory_synced) << joined(calls);

  // The second memo goes into a file the directory names already.
  for (std::string_view typed : {"210724\r", "Altro\r", "\r", "s"}) {
    ASSERT_TRUE(s.wait_for_input());
    s.send(typed);
  }
  ASSERT_TRUE(s.wait_for_input());
  s.send(keys::enter);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  calls = logged.calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fsync " + where), 1) << joined(calls);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "fdatasync " + where + "/Memoria.dat"), 2)
      << joined(calls);
}

}  // namespace
