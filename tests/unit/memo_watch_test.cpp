// A memo file read whole, or changed while it was read: what the vdir asks
// before it removes the events of the memos it did not read.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"
#include "store/memo_file.h"

#include "scratch_directory.h"

namespace {

using MemoWatchTest = ScratchDirectoryTest;

const std::string RECORDS =
    "010127Rinnovo passaporto                  30\r\n"
    "150327Bollo auto                          10\r\n";

struct WatchCase {
  const char* name;
  void (*change)();  // done after every line was read
  bool unchanged;
};

// The lines already read keep their bytes, so growth at the end still counts as unchanged.
void append_a_record() {
  std::ofstream(MEMO_FILE_NAME, std::ios::binary | std::ios::app)
      << "200627Dentista                             7\r\n";
}

// Opening for both input and output keeps the rest of the file, where a plain ofstream would
// truncate it. The first date goes from 010127 to 020127 and the size stays the same, so size
// alone can't show this change.
void write_over_in_place() {
  std::fstream file(MEMO_FILE_NAME, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(0);
  file << "02";
}

// Ten bytes end inside the first record: its six-digit date and "Rinn".
void cut_short() { std::filesystem::resize_file(MEMO_FILE_NAME, 10); }

void replace_by_rename() {
  // The temporary stream closes at the end of this statement, so the copy is complete before it
  // takes the memo file's name.
  std::ofstream("copy", std::ios::binary) << RECORDS;
  std::filesystem::rename("copy", MEMO_FILE_NAME);
}

TEST_F(MemoWatchTest, OnlyAnotherProgramsChangeFailsTheReading) {
  const WatchCase cases[] = {
      {"untouched", [] {}, true},
      {"a record appended", append_a_record, true},
      {"written over in place", write_over_in_place, false},
      {"cut short", cut_short, false},
      {"another file by a rename, the same text", replace_by_rename, false},
  };
  for (const WatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, as the one before may have altered or replaced the file.
    write_file(MEMO_FILE_NAME, RECORDS);
    MemoFile memo;
    ASSERT_FALSE(failed(open_memo_for_reading(memo, MEMO_PATH)));
    // The watch starts before the first line is read, and its answer is taken before the memo is
    // closed.
    watch_memo_for_changes(memo);
    MemoLine line;
    int lines = 0;
    while (next_memo_line(memo, line)) ++lines;
    EXPECT_EQ(lines, 2);
    c.change();
    Failure failure = memo_changed_while_read(memo);
    close_memo(memo);
    if (c.unchanged) {
      EXPECT_FALSE(failed(failure));
    } else {
      EXPECT_EQ(failure.step, Step::memo_read_failed);
      EXPECT_EQ(failure.error, FILE_CHANGED);
    }
  }
}

}  // namespace
