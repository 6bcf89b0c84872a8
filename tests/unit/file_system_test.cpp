// The daily-check lock across processes, rename and directory sync.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/file_system.h"

#include "scratch_directory.h"

namespace {

using FileSystemTest = ScratchDirectoryTest;

TEST_F(FileSystemTest, OnlyOneProcessHoldsTheDailyCheckLock) {
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char taken = lock_daily_check() ? 'y' : 'n';
    (void)!write(ready[1], &taken, 1);
    char go;
    (void)!read(release[0], &go, 1);
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  char taken = 0;
  ASSERT_EQ(read(ready[0], &taken, 1), 1);
  EXPECT_EQ(taken, 'y');
  EXPECT_FALSE(lock_daily_check());
  EXPECT_STREQ(last_error_reason(), std::strerror(EWOULDBLOCK));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(release[1]);
  EXPECT_TRUE(lock_daily_check());
  EXPECT_TRUE(lock_daily_check());  // held already: taking it again is fine
}

TEST_F(FileSystemTest, LockIsPerDirectory) {
  std::filesystem::create_directory("other");
  ASSERT_TRUE(lock_daily_check());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another run in another directory is not held back.
    _exit(chdir("other") == 0 && lock_daily_check() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileSystemTest, RenameReplacesTheTargetAndSyncs) {
  std::ofstream("$.$") << "new";
  std::ofstream("Memoria.dat") << "old";
  EXPECT_TRUE(rename_file("$.$", "Memoria.dat"));
  EXPECT_TRUE(sync_directory());
  EXPECT_FALSE(std::filesystem::exists("$.$"));
  std::ifstream in("Memoria.dat");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");

  EXPECT_FALSE(rename_file("$.$", "Memoria.dat"));
  EXPECT_STREQ(last_error_reason(), std::strerror(ENOENT));
  EXPECT_TRUE(std::filesystem::exists("Memoria.dat"));
}

}  // namespace
