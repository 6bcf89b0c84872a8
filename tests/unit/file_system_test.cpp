// The daily-check lock across processes, rename and directory sync.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/file_system.h"

#include "scratch_directory.h"

namespace {

// The memo file's device and inode, as the check names its lock.
constexpr unsigned long long DEVICE = 0x801;
constexpr unsigned long long INODE = 0x1234;
constexpr char LOCK_NAME[] = "scadorin";

// Each test runs with its own runtime directory, or, where it says so,
// none; the environment is put back afterwards.
class FileSystemTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    had_runtime_ = runtime != nullptr;
    if (had_runtime_) runtime_ = runtime;
    std::filesystem::create_directory("runtime");
    setenv("XDG_RUNTIME_DIR", (directory_ / "runtime").c_str(), 1);
  }
  void TearDown() override {
    release_run_lock(lock_);
    if (had_runtime_)
      setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    ScratchDirectoryTest::TearDown();
  }
  // The daily check's lock, as the test holds it.
  LockResult lock(const char* directory, unsigned long long inode) {
    return take_run_lock(LOCK_NAME, directory, DEVICE, inode, lock_);
  }
  bool had_runtime_ = false;
  std::string runtime_;
  int lock_ = -1;
};

// A child that takes the lock (inode) and holds it until told: whether it
// got it, then release() lets it go.
class LockInChild {
 public:
  explicit LockInChild(unsigned long long inode, const char* directory = ".") {
    if (pipe(ready_) != 0 || pipe(release_) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      int lock = -1;
      char taken =
          take_run_lock(LOCK_NAME, directory, DEVICE, inode, lock) == LockResult::taken ? 'y' : 'n';
      (void)!write(ready_[1], &taken, 1);
      char go;
      (void)!read(release_[0], &go, 1);
      _exit(0);
    }
    char answer = 0;
    taken_ = read(ready_[0], &answer, 1) == 1 && answer == 'y';
  }
  ~LockInChild() { release(); }
  bool taken() const { return taken_; }
  void release() {
    if (child_ <= 0) return;
    (void)!write(release_[1], "x", 1);
    waitpid(child_, nullptr, 0);
    child_ = -1;
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]}) close(fd);
  }

 private:
  pid_t child_ = -1;
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  bool taken_ = false;
};

TEST_F(FileSystemTest, OnlyOneProcessHoldsTheDailyCheckLock) {
  LockInChild other(INODE);
  ASSERT_TRUE(other.taken());
  EXPECT_EQ(lock(".", INODE), LockResult::held_elsewhere);
  EXPECT_EQ(last_error(), EWOULDBLOCK);
  other.release();
  EXPECT_EQ(lock(".", INODE), LockResult::taken);
  // Held already: taking it again is fine.
  EXPECT_EQ(lock(".", INODE), LockResult::taken);
}

// In the runtime directory, the user's alone, named for the memo file: a
// lock on the memo directory, which any reader can take, holds nothing
// back, and another memo file is locked apart.
TEST_F(FileSystemTest, TheLockIsTheMemoFilesInTheRuntimeDirectory) {
  ASSERT_EQ(lock(".", INODE), LockResult::taken);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The directory's lock taken elsewhere, and a lock on another file.
    int other = -1;
    bool free = flock(open(".", O_RDONLY | O_DIRECTORY), LOCK_EX | LOCK_NB) == 0 &&
                take_run_lock(LOCK_NAME, ".", DEVICE, INODE + 1, other) == LockResult::taken;
    _exit(free && lock(".", INODE) == LockResult::held_elsewhere ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child took the directory's lock and another file's, and found
  // only the lock on this memo file held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat lock {};
  ASSERT_EQ(stat("runtime/scadorin-801-1234.lock", &lock), 0);
  EXPECT_EQ(lock.st_mode & 07777, 0600u);
}

// With no runtime directory at all, the memo directory holds the lock.
TEST_F(FileSystemTest, WithoutARuntimeDirectoryTheMemoDirectoryIsLocked) {
  unsetenv("XDG_RUNTIME_DIR");
  if (std::filesystem::exists("/run/user/" + std::to_string(geteuid())))
    GTEST_SKIP() << "this user has a runtime directory";
  std::filesystem::create_directory("other");
  LockInChild here(INODE);
  ASSERT_TRUE(here.taken());
  const int directory = open(".", O_RDONLY | O_DIRECTORY);
  EXPECT_NE(flock(directory, LOCK_EX | LOCK_NB), 0) << "the directory itself is locked";
  close(directory);
  // Another directory is not held back.
  EXPECT_EQ(lock("other", INODE), LockResult::taken);
  EXPECT_EQ(lock(".", INODE), LockResult::held_elsewhere);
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

// A runtime directory that is not there, or no directory at all: no
// descriptor to hold a lock on, the lock fails, it is not skipped.
TEST_F(FileSystemTest, ALockThatCannotBeTakenIsAFailure) {
  setenv("XDG_RUNTIME_DIR", (directory_ / "missing").c_str(), 1);
  EXPECT_EQ(lock(".", INODE), LockResult::failed);
  EXPECT_EQ(last_error(), ENOENT);
  unsetenv("XDG_RUNTIME_DIR");
  if (!std::filesystem::exists("/run/user/" + std::to_string(geteuid()))) {
    EXPECT_EQ(lock("missing", INODE), LockResult::failed);
    EXPECT_EQ(last_error(), ENOENT);
  }
  setenv("XDG_RUNTIME_DIR", (directory_ / "runtime").c_str(), 1);
  EXPECT_EQ(lock(".", INODE), LockResult::taken);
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

// The judges of these tests: the running user's links and root's, or
// another user's and root's.
bool own_or_root(unsigned owner) { return owner == geteuid() || owner == 0; }
template <unsigned USER>
bool user_or_root(unsigned owner) {
  return owner == USER || owner == 0;
}

// Every link of a chain, in the directories on the way too, is read once
// and followed to the file it leads to, whose directory is kept open.
TEST_F(FileSystemTest, LinksAreResolvedToTheFileTheyLeadTo) {
  std::filesystem::create_directories("real/synced");
  std::ofstream("real/synced/memo") << "x";
  ASSERT_EQ(symlink("real", "shortcut"), 0);
  ASSERT_EQ(symlink("shortcut/synced/memo", "Memoria.dat"), 0);
  ASSERT_EQ(symlink("Memoria.dat", "second"), 0);
  ASSERT_EQ(symlink(std::filesystem::absolute("real/synced/none").c_str(), "dangling"), 0);
  ASSERT_EQ(symlink("loop", "loop"), 0);
  std::ofstream("plain") << "x";
  struct stat memo {};
  ASSERT_EQ(stat("real/synced/memo", &memo), 0);
  const std::string absolute = (directory_ / "real/synced/").string();
  const struct {
    const char* name;
    std::string path;  // "" when it cannot be resolved
    bool exists;
    bool dangling;
    int error;
  } cases[] = {
      {"Memoria.dat", "real/synced/memo", true, false, 0},
      {"second", "real/synced/memo", true, false, 0},
      {"plain", "plain", true, false, 0},
      {"real/./synced/../synced/memo", "real/synced/memo", true, false, 0},
      {"dangling", absolute + "none", false, true, 0},
      {"absent", "absent", false, false, 0},
      {"shortcut/absent", "real/absent", false, false, 0},
      {"loop", "", false, false, ELOOP},
      {"plain/memo", "", false, false, ENOTDIR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResolvedName resolved;
    const bool found = resolve_name(c.name, own_or_root, resolved);
    ASSERT_EQ(found, c.error == 0) << last_error();
    if (!found) {
      EXPECT_EQ(last_error(), c.error);
      release_name(resolved);
      continue;
    }
    EXPECT_EQ(resolved.path, c.path);
    EXPECT_EQ(resolved.exists, c.exists);
    EXPECT_EQ(resolved.dangling, c.dangling);
    EXPECT_FALSE(resolved.is_directory);
    if (c.path == "real/synced/memo") {
      EXPECT_STREQ(resolved.name, "memo");
      EXPECT_EQ(resolved.inode, memo.st_ino);
      // The descriptor is of the directory found.
      struct stat in_directory {};
      EXPECT_EQ(fstatat(resolved.directory, "memo", &in_directory, 0), 0);
      EXPECT_EQ(in_directory.st_ino, memo.st_ino);
    }
    release_name(resolved);
    EXPECT_EQ(resolved.directory, -1);
  }
}

// A link of another user anywhere in the chain stops it: the last one, or
// one on the way; and a link of the user's own or root's is followed.
TEST_F(FileSystemTest, AnotherUsersLinkInTheChainIsNotFollowed) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t OTHER = 65534;
  std::filesystem::create_directory("shared");
  std::ofstream("private") << "mine";
  ASSERT_EQ(symlink("../private", "shared/planted"), 0);
  ASSERT_EQ(lchown("shared/planted", OTHER, OTHER), 0);
  ASSERT_EQ(symlink("shared/planted", "Memoria.dat"), 0);
  ASSERT_EQ(symlink("shared", "by_other"), 0);
  ASSERT_EQ(lchown("by_other", OTHER, OTHER), 0);
  ASSERT_EQ(symlink("by_other/../private", "through_directory"), 0);
  for (const char* name : {"Memoria.dat", "through_directory"}) {
    SCOPED_TRACE(name);
    ResolvedName resolved;
    EXPECT_FALSE(resolve_name(name, user_or_root<1000>, resolved));
    EXPECT_EQ(last_error(), UNTRUSTED_LINK);
    EXPECT_EQ(resolved.link_owner, OTHER);
    release_name(resolved);
    // The other user follows links of its own.
    ASSERT_TRUE(resolve_name(name, user_or_root<OTHER>, resolved));
    EXPECT_TRUE(resolved.exists);
    release_name(resolved);
  }
}

// What was resolved is what is opened: a file put in its place since, by a
// rename on the same file system, is refused, and so is a link.
TEST_F(FileSystemTest, TheFileOpenedIsTheOneResolved) {
  std::filesystem::create_directory("shared");
  std::ofstream("shared/memo") << "resolved";
  ASSERT_EQ(symlink("shared/memo", "Memoria.dat"), 0);
  for (const char* swap : {"a file renamed over it", "a link put in its place"}) {
    SCOPED_TRACE(swap);
    ResolvedName resolved;
    ASSERT_TRUE(resolve_name("Memoria.dat", own_or_root, resolved));
    const int fd = open_resolved_file(resolved, O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    if (swap[0] == 'a' && swap[2] == 'f') {
      std::ofstream("shared/swapped") << "swapped";
      ASSERT_EQ(rename("shared/swapped", "shared/memo"), 0);
    } else {
      std::ofstream("elsewhere") << "elsewhere";
      ASSERT_EQ(rename("shared/memo", "shared/kept"), 0);
      ASSERT_EQ(symlink("../elsewhere", "shared/memo"), 0);
    }
    EXPECT_LT(open_resolved_file(resolved, O_RDONLY, 0), 0);
    EXPECT_EQ(last_error(), FILE_CHANGED);
    release_name(resolved);
    std::filesystem::remove("shared/memo");
    std::ofstream("shared/memo") << "resolved";
  }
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
