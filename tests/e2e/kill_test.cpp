// A daily check killed with SIGKILL at any moment leaves the memo file
// whole: byte for byte either as it was or as the complete run writes it.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

constexpr int MEMO_COUNT = 100000;
constexpr int KILL_COUNT = 50;
constexpr unsigned KILL_SEED = 20240615;
constexpr char TODAY[] = "2024-06-15";

// The last memo is due on TODAY and moved a month by the key the run reads;
// the memos before it, dated 2030 to 2045, are not due even with a notice
// of 999 days. A complete run copies them all, then writes the moved one.
const std::string DUE_LAST = memo_record("150624", "Pagare la bolletta della luce", "5") + "\n";
// Its LF line end stays an LF.
const std::string MOVED_LAST = memo_record("150724", "Pagare la bolletta della luce", "5") + "\n";

std::string memos_one_due_last() {
  std::string file;
  file.reserve(static_cast<size_t>(MEMO_COUNT) * 45);
  char date[DATE_WIDTH + 1];
  for (int i = 0; i < MEMO_COUNT; ++i) {
    std::snprintf(date, sizeof date, "%02d%02d%02d", i % 28 + 1, i % 12 + 1, 30 + i % 16);
    file += memo_record(date, "Promemoria numero " + std::to_string(i), std::to_string(i % 1000)) +
            "\n";
  }
  return file + DUE_LAST;
}

Launch daily_check(const TempDir& dir) {
  Launch launch = scadorin({"-d"}, dir.path(), TODAY);
  launch.stdin_source = Stdin::pipe;
  launch.stdin_bytes = "M";
  return launch;
}

// Until the program has ended (gone or a zombie), reading its output.
void wait_until_gone(Session& s) {
  const auto deadline = Clock::now() + DEFAULT_TIMEOUT;
  while (Clock::now() < deadline) {
    char state = s.process_state();
    if (state == 0 || state == 'Z') return;
    s.pump(1ms);
  }
}

TEST(DailyCheckKilled, LeavesTheMemoFileAsBeforeOrAsAfter) {
  TempDir dir;
  const std::string before = memos_one_due_last();
  const std::string moved = before.substr(0, before.size() - DUE_LAST.size()) + MOVED_LAST;

  // Complete runs: what "after" is, and how long a run takes.
  std::string after;
  std::vector<Clock::duration> runs;
  for (int i = 0; i < 3; ++i) {
    dir.write_file("Memoria.dat", before);
    const auto start = Clock::now();
    Session s(daily_check(dir));
    wait_until_gone(s);
    runs.push_back(Clock::now() - start);
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    after = dir.read_file("Memoria.dat");
    ASSERT_TRUE(after == moved) << "a complete run copies every memo and moves the last";
    EXPECT_FALSE(dir.exists("$.$"));
  }
  std::sort(runs.begin(), runs.end());
  const auto run_time = std::chrono::duration_cast<std::chrono::microseconds>(runs[1]);

  // Delays over the whole run and a little beyond, so that some kills come
  // at the replacement itself and some after the end.
  std::mt19937 random(KILL_SEED);
  std::uniform_int_distribution<long long> delays(0, run_time.count() * 6 / 5);
  int interrupted = 0;
  int replaced = 0;
  int finished = 0;
  for (int kill = 0; kill < KILL_COUNT; ++kill) {
    const auto delay = std::chrono::microseconds(delays(random));
    SCOPED_TRACE("seed " + std::to_string(KILL_SEED) + ", kill " + std::to_string(kill) +
                 " after " + std::to_string(delay.count()) + " us of a " +
                 std::to_string(run_time.count()) + " us run");
    dir.write_file("Memoria.dat", before);

    ExitStatus status;
    std::string screen;
    {
      Session s(daily_check(dir));
      std::this_thread::sleep_for(delay);
      s.send_signal(SIGKILL);
      status = s.wait_for_exit();
      screen = s.screen_dump();
    }
    ASSERT_TRUE(status == ExitStatus::by_signal(SIGKILL) || status == ExitStatus::with_code(0))
        << status.describe() << "\n"
        << screen;
    ASSERT_TRUE(dir.exists("Memoria.dat"));
    const std::string now = dir.read_file("Memoria.dat");
    if (status == ExitStatus::with_code(0)) {
      ASSERT_TRUE(now == after) << "a run that ended by itself replaced the memo file";
      ++finished;
    } else if (now == before) {
      ++interrupted;
    } else {
      ASSERT_TRUE(now == after) << "the memo file is neither as before nor as after (" << now.size()
                                << " bytes, before " << before.size() << ", after " << after.size()
                                << ")";
      ++replaced;
    }
  }
  std::printf(
      "%d kills: %d during the scan, %d after the replacement, %d runs ended first "
      "(runs take %lld us)\n",
      KILL_COUNT, interrupted, replaced, finished, static_cast<long long>(run_time.count()));
  // Otherwise no kill met a run at work, and nothing was shown.
  EXPECT_GT(interrupted, 0);
}

}  // namespace
