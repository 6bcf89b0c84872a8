// How often the daily check's screen leaves the writer: once before each
// key it waits for, and once at the end, however many writes drew it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <string>

#include "check/daily_check.h"
#include "fake_clock.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "store/memo_record.h"
#include "tests/support/memo_records.h"

#include "scratch_directory.h"

namespace {

std::string screen;
int deliveries = 0;
void capture(const char* bytes, std::size_t count) {
  screen.append(bytes, count);
  ++deliveries;
}

class ScreenWrites : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    std::setlocale(LC_CTYPE, "C.UTF-8");
    set_fake_date(15, 6, 2024);
  }
  void TearDown() override {
    set_console_sink(nullptr);
    set_input_fd(0);
    ScratchDirectoryTest::TearDown();
  }

  // A daily check of memos, each due, answered by one key each from a pipe:
  // what it showed, and in how many deliveries.
  static std::string check(int memos, ConsoleSinkOptions options) {
    std::string file;
    for (int i = 0; i < memos; ++i)
      file += with_dos_line_ends({memo_record("150624", "Bollo auto", "5")});
    write_file("Memoria.dat", file);
    int keys[2];
    EXPECT_EQ(pipe(keys), 0);
    std::string typed(static_cast<std::size_t>(memos), 'x');  // "Inalterato" for each
    EXPECT_EQ(write(keys[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    close(keys[1]);
    set_input_fd(keys[0]);
    set_console_sink(capture, options);
    init_console_writer();
    screen.clear();
    deliveries = 0;
    run_daily_check();
    flush_console();  // as the exit does
    close(keys[0]);
    EXPECT_EQ(read_file("Memoria.dat"), file);
    return screen;
  }
};

TEST_F(ScreenWrites, TheDailyCheckSendsItsScreenOncePerKeyAndOnceAtTheEnd) {
  constexpr int MEMOS = 40;
  std::string unbuffered = check(MEMOS, {});
  int writes_without_buffer = deliveries;
  std::string buffered = check(MEMOS, {.buffered = true});
  EXPECT_EQ(deliveries, MEMOS + 1);
  EXPECT_GT(writes_without_buffer, 10 * MEMOS) << "every formatted write on its own";
  EXPECT_TRUE(buffered == unbuffered) << "the same bytes either way";
}

}  // namespace
