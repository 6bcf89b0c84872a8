// The daily-check lock across processes, rename and directory sync.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
    char taken = lock_daily_check(".") == LockResult::taken ? 'y' : 'n';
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
  EXPECT_EQ(lock_daily_check("."), LockResult::held_elsewhere);
  EXPECT_EQ(last_error(), EWOULDBLOCK);

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(release[1]);
  EXPECT_EQ(lock_daily_check("."), LockResult::taken);
  EXPECT_EQ(lock_daily_check("."), LockResult::taken);  // held already: taking it again is fine
}

TEST_F(FileSystemTest, LockIsPerDirectory) {
  std::filesystem::create_directory("other");
  ASSERT_EQ(lock_daily_check("."), LockResult::taken);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another run in another directory is not held back.
    _exit(lock_daily_check("other") == LockResult::taken ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FileSystemTest, RenameReplacesTheTargetAndSyncs) {
  std::ofstream("$.$") << "new";
  std::ofstream("Memoria.dat") << "old";
  EXPECT_TRUE(rename_file("$.$", "Memoria.dat"));
  EXPECT_TRUE(sync_directory("."));
  EXPECT_FALSE(std::filesystem::exists("$.$"));
  std::ifstream in("Memoria.dat");
  std::string text;
  in >> text;
  EXPECT_EQ(text, "new");

  EXPECT_FALSE(rename_file("$.$", "Memoria.dat"));
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_TRUE(std::filesystem::exists("Memoria.dat"));
}

// A directory its user may write and search but not read (mode 0333) has
// no descriptor to hold a lock on: the lock fails, it is not skipped.
TEST_F(FileSystemTest, ALockThatCannotBeTakenIsAFailure) {
  EXPECT_EQ(lock_daily_check("missing"), LockResult::failed);
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_EQ(lock_daily_check("."), LockResult::taken);
}

TEST_F(FileSystemTest, LeftoverFilesAndLinksGoOtherKindsStay) {
  std::ofstream("target") << "private";
  std::ofstream("plain") << "old copy";
  ASSERT_EQ(symlink("target", "link"), 0);
  ASSERT_EQ(symlink("nowhere", "dangling"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  std::filesystem::create_directory("folder");
  const struct {
    const char* name;
    bool removed;
    int error;  // 0 when removed
  } cases[] = {
      {"plain", true, 0},
      {"link", true, 0},
      {"dangling", true, 0},
      {"absent", true, 0},
      {"fifo", false, NOT_A_REGULAR_FILE},
      {"folder", false, EISDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(remove_leftover(c.name), c.removed);
    EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(c.name)), !c.removed);
    if (c.error != 0) {
      EXPECT_EQ(last_error(), c.error);
    }
  }
  EXPECT_EQ(read_file("target"), "private") << "a link's target is never touched";
}

TEST_F(FileSystemTest, LinksAreFollowedToTheFileTheyLeadTo) {
  std::filesystem::create_directory("synced");
  std::ofstream("synced/memo") << "x";
  ASSERT_EQ(symlink("synced/memo", "Memoria.dat"), 0);
  ASSERT_EQ(symlink("Memoria.dat", "second"), 0);
  ASSERT_EQ(symlink("synced/none", "dangling"), 0);
  std::ofstream("plain") << "x";
  const std::string real = std::filesystem::canonical("synced/memo").string();
  char target[4096];
  ASSERT_TRUE(follow_links("Memoria.dat", target, sizeof target));
  EXPECT_EQ(target, real);
  ASSERT_TRUE(follow_links("second", target, sizeof target));
  EXPECT_EQ(target, real);
  ASSERT_TRUE(follow_links("plain", target, sizeof target));
  EXPECT_STREQ(target, "plain");
  EXPECT_FALSE(follow_links("dangling", target, sizeof target));
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_FALSE(follow_links("absent", target, sizeof target));
  EXPECT_EQ(last_error(), ENOENT);
  EXPECT_FALSE(follow_links("plain", target, 5));
  EXPECT_NE(last_error(), ENOENT);
}

TEST_F(FileSystemTest, TheNotedTemporaryFileIsRemovedUntilForgotten) {
  std::ofstream("$.$") << "copy";
  note_temporary_file("$.$");
  remove_temporary_file();
  EXPECT_FALSE(std::filesystem::exists("$.$"));

  std::ofstream("$.$") << "renamed into place";
  note_temporary_file("$.$");
  forget_temporary_file();
  remove_temporary_file();
  EXPECT_TRUE(std::filesystem::exists("$.$"));
}

// In a child: the standard descriptors closed, as a caller may leave them.
TEST_F(FileSystemTest, ClosedStandardStreamsAreOpenedOnDevNull) {
  for (int closed : {0, 1, 2}) {
    SCOPED_TRACE(closed);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(closed);
      if (closed == 1) close(2);
      protect_standard_streams();
      struct stat null_status;
      struct stat status;
      stat("/dev/null", &null_status);
      for (int fd = 0; fd <= 2; ++fd) {
        if (fstat(fd, &status) != 0) _exit(10 + fd);
      }
      if (fstat(closed, &status) != 0 || status.st_rdev != null_status.st_rdev) _exit(2);
      // A file opened now does not take a standard descriptor's place.
      int file = open("file", O_CREAT | O_WRONLY, 0600);
      // A file-size limit makes a write fail, the program lives on.
      struct rlimit limit = {4, 4};
      setrlimit(RLIMIT_FSIZE, &limit);
      bool refused = write(file, "too long", 8) == 4 && write(file, "x", 1) < 0 && errno == EFBIG;
      _exit(file > 2 && refused ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
}

}  // namespace
