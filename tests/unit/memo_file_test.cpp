// The memo file as the store hands it to the modes: two checked memo files
// in one process, each with its own copy and lock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "store/memo_file.h"
#include "store/memo_record.h"

#include "scratch_directory.h"

namespace {

using MemoFileTest = ScratchDirectoryTest;

void no_wait(const char* words) { ADD_FAILURE() << "waited: " << words; }

std::string next_line(MemoFile& memo) {
  MemoLine line;
  if (!next_memo_line(memo, line)) return "(end)";
  return std::string(line.text, static_cast<std::size_t>(line.length));
}

// Each check's changes go to its own file, whatever the other does in
// between: the copy state is the memo file's, not the process's.
TEST_F(MemoFileTest, TwoCheckedMemoFilesStayApart) {
  std::filesystem::create_directory("a");
  std::filesystem::create_directory("b");
  write_file("a/Memoria.dat", "A1\r\nA2\r\nA3\r\n");
  write_file("b/Memoria.dat", "B1\r\nB2\r\nB3\r\n");
  static MemoFile first;
  static MemoFile second;
  ASSERT_FALSE(failed(open_memo_for_check(first, {"a", MEMO_FILE_NAME})));
  ASSERT_FALSE(failed(open_memo_for_check(second, {"b", MEMO_FILE_NAME})));
  EXPECT_FALSE(failed(memo_check_kept(first)));
  EXPECT_FALSE(failed(memo_check_kept(second)));

  EXPECT_EQ(next_line(first), "A1");
  EXPECT_EQ(next_line(second), "B1");
  delete_checked_line(first);
  EXPECT_EQ(next_line(second), "B2");
  replace_checked_line(second, "B2 spostato", 11);
  EXPECT_EQ(next_line(first), "A2");
  EXPECT_EQ(next_line(second), "B3");
  EXPECT_EQ(next_line(first), "A3");
  EXPECT_EQ(next_line(first), "(end)");
  EXPECT_EQ(next_line(second), "(end)");

  EXPECT_FALSE(failed(finish_memo_check(second, no_wait)));
  EXPECT_FALSE(failed(finish_memo_check(first, no_wait)));
  EXPECT_EQ(read_file("a/Memoria.dat"), "A2\r\nA3\r\n");
  EXPECT_EQ(read_file("b/Memoria.dat"), "B1\r\nB2 spostato\r\nB3\r\n");
  EXPECT_FALSE(std::filesystem::exists("a/$.$"));
  EXPECT_FALSE(std::filesystem::exists("b/$.$"));
}

// A second check of the same memo file, in the same process, finds the
// first one's lock held, and is to report only.
TEST_F(MemoFileTest, ASecondCheckOfTheSameFileOnlyReports) {
  write_file("Memoria.dat", "A1\r\n");
  static MemoFile first;
  static MemoFile second;
  ASSERT_FALSE(failed(open_memo_for_check(first, MEMO_PATH)));
  ASSERT_FALSE(failed(open_memo_for_check(second, MEMO_PATH)));
  EXPECT_EQ(memo_check_kept(second).step, Step::check_running);
  EXPECT_FALSE(failed(finish_memo_check(second, no_wait)));
  EXPECT_FALSE(failed(finish_memo_check(first, no_wait)));
  // Released once the first is finished.
  ASSERT_FALSE(failed(open_memo_for_check(second, MEMO_PATH)));
  EXPECT_FALSE(failed(memo_check_kept(second)));
  EXPECT_FALSE(failed(finish_memo_check(second, no_wait)));
}

}  // namespace
