// A directory's names, never through a link: a path resolved link by link,
// the directory made and opened where it was found, files read and
// replaced by a renamed temporary file, with nothing left behind when a
// write fails.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/directory.h"
#include "platform/file_system.h"

#include "scratch_directory.h"

namespace {

namespace fs = std::filesystem;

using DirectoryTest = ScratchDirectoryTest;

// The judge gets nothing but an unsigned, so its answer and its count pass through these two
// globals; the resolve test sets both before each case.
bool links_trusted = true;
int links_judged = 0;

bool judge(unsigned) {
  ++links_judged;
  return links_trusted;
}

bool trust_every_link(unsigned) { return true; }

// Resolves path, every link trusted, and opens the directory it leads to;
// name must outlive the directory.
bool open_resolved(Directory& directory, ResolvedName& name, const char* path) {
  const bool opened = resolve_name(path, trust_every_link, name) && directory.open_directory(name);
  // Released whether or not the steps above worked. Callers then read last_error() and go on using
  // the opened directory, so the release must disturb neither.
  release_name(name);
  return opened;
}

// A row that does not resolve is checked for its error and its count of links alone; its exists
// and dangling are not looked at.
struct ResolveCase {
  const char* name;
  const char* path;      // relative to the scratch directory
  bool trusted;          // what the judge answers
  bool resolved;         // resolve_name's answer
  const char* expected;  // the resolved path, relative; or the error's name
  bool exists;
  bool dangling;
  int judged;  // links met
};

// An absolute path, as the vdir's is, resolved to a path with no link and
// no dot on it.
TEST_F(DirectoryTest, PathsAreResolvedLinkByLinkAndEveryLinkIsJudged) {
  fs::create_directories("real/inner");
  fs::create_directory_symlink("real", "to_real");
  // Two links deep: "chain/inner" meets chain and to_real, so two are judged. "chain/up_and_in"
  // meets a third inside real, whose target is taken from real itself: up to the scratch
  // directory, then down to real/inner.
  fs::create_directory_symlink("to_real", "chain");
  // A relative target that climbs, and a link inside a link's target.
  fs::create_directory_symlink("../real/inner", "real/up_and_in");
  fs::create_directory_symlink(fs::absolute("real"), "absolute");
  fs::create_symlink("nowhere", "dangling");
  // A missing last name still resolves, with exists false, so that it can be made afterwards; a
  // missing name before the last is ENOENT. A "." at the very end stays in the path, while dots
  // further in are worked out.
  const ResolveCase cases[] = {
      {"plain", "real/inner", true, true, "real/inner", true, false, 0},
      {"missing last name", "real/new", true, true, "real/new", false, false, 0},
      {"missing in the middle", "real/none/new", true, false, "ENOENT", true, false, 0},
      {"own link", "to_real/inner", true, true, "real/inner", true, false, 1},
      {"chain of links", "chain/inner", true, true, "real/inner", true, false, 2},
      {"link in a link's target", "chain/up_and_in", true, true, "real/inner", true, false, 3},
      {"absolute target", "absolute/../real/./inner", true, true, "real/inner", true, false, 1},
      {"dots", "real/inner/../inner/", true, true, "real/inner", true, false, 0},
      {"the directory itself", "real/inner/.", true, true, "real/inner/.", true, false, 0},
      {"untrusted link", "to_real/inner", false, false, "UNTRUSTED_LINK", true, false, 1},
      {"untrusted link further on", "real/up_and_in", false, false, "UNTRUSTED_LINK", true, false,
       1},
      {"a dangling link", "dangling", true, true, "nowhere", false, true, 1},
  };
  for (const ResolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    links_trusted = c.trusted;
    links_judged = 0;
    ResolvedName resolved;
    // The counts and the expected paths hold as long as the scratch directory's own path has no
    // link on it.
    const std::string path = (directory_ / c.path).string();
    ASSERT_EQ(resolve_name(path.c_str(), judge, resolved), c.resolved);
    EXPECT_EQ(links_judged, c.judged);
    const int error = last_error();
    release_name(resolved);
    if (!c.resolved) {
      EXPECT_EQ(error, std::string(c.expected) == "ENOENT" ? ENOENT : UNTRUSTED_LINK);
      continue;
    }
    EXPECT_EQ(std::string(resolved.path), (directory_ / c.expected).string());
    EXPECT_EQ(resolved.exists, c.exists);
    EXPECT_EQ(resolved.dangling, c.dangling);
    // Whatever exists in this table is a directory, so one column serves both checks; a row
    // leading to a file would need its own.
    EXPECT_EQ(resolved.is_directory, c.exists);
  }
}

// Opened where it was found: a link put in its place, or another
// directory, is refused; one put on the way to it since is not followed.
TEST_F(DirectoryTest, TheDirectoryOpenedIsTheOneResolved) {
  fs::create_directories("real/inner");
  Directory directory;
  ResolvedName name;
  EXPECT_TRUE(open_resolved(directory, name, "real/inner"));
  for (const char* swap : {"a link", "another directory"}) {
    SCOPED_TRACE(swap);
    ASSERT_TRUE(resolve_name("real/inner", trust_every_link, name));
    fs::rename("real/inner", "real/kept");
    // The third letter tells the cases apart: 'l' in "a link", 'o' in "another directory". The
    // link leads to the very directory that was resolved, and must be refused all the same.
    if (swap[0] == 'a' && swap[2] == 'l')
      fs::create_directory_symlink("kept", "real/inner");
    else
      fs::create_directory("real/inner");
    EXPECT_FALSE(directory.open_directory(name));
    EXPECT_TRUE(last_error() == FILE_CHANGED || last_error() == ENOTDIR) << last_error();
    release_name(name);
    fs::remove("real/inner");
    fs::rename("real/kept", "real/inner");
  }

  ASSERT_TRUE(resolve_name("real/inner", trust_every_link, name));
  // From here the text "real/inner" leads to elsewhere/inner, while the directory that was
  // resolved is moved/inner. The open must succeed and the file must land in moved, so neither may
  // go by the path's text again.
  fs::rename("real", "moved");
  fs::create_directories("elsewhere/inner");
  fs::create_directory_symlink("elsewhere", "real");
  ASSERT_TRUE(directory.open_directory(name));
  release_name(name);
  EXPECT_TRUE(directory.replace_file("event.ics", ".tmp", "x", 1));
  EXPECT_EQ(read_file("moved/inner/event.ics"), "x");
  EXPECT_FALSE(fs::exists("elsewhere/inner/event.ics"));

  write_file("file", "x");
  EXPECT_FALSE(open_resolved(directory, name, "file"));
  EXPECT_EQ(last_error(), ENOTDIR);
  // "none" is a missing last name, which resolves, so the ENOENT comes from opening it.
  EXPECT_FALSE(open_resolved(directory, name, "none"));
  EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(DirectoryTest, FilesAreReadNeverThroughALinkNorWaitingOnAFifo) {
  fs::create_directory("d");
  write_file("d/event.ics", "12345678");
  write_file("outside.ics", "outside");
  fs::create_symlink(directory_ / "outside.ics", "d/link.ics");
  // Nothing ever writes to this fifo, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(mkfifo("d/fifo.ics", 0600), 0);
  Directory directory;
  ResolvedName name;
  ASSERT_TRUE(open_resolved(directory, name, "d"));
  char buffer[8];
  // Starts with values that the first read must change, so a read that sets neither is caught.
  std::size_t length = 99;
  bool whole = false;
  ASSERT_TRUE(directory.read_file("event.ics", buffer, sizeof buffer, length, whole));
  EXPECT_EQ(std::string(buffer, length), "12345678");
  EXPECT_TRUE(whole);
  // One byte more than the buffer holds: the read still succeeds with length 8, as it did for the
  // file of exactly 8 bytes, and whole alone tells the two apart.
  write_file("d/event.ics", "123456789");
  ASSERT_TRUE(directory.read_file("event.ics", buffer, sizeof buffer, length, whole));
  EXPECT_EQ(length, sizeof buffer);
  EXPECT_FALSE(whole);

  EXPECT_FALSE(directory.read_file("link.ics", buffer, sizeof buffer, length, whole));
  EXPECT_EQ(last_error(), ELOOP);
  EXPECT_FALSE(directory.read_file("fifo.ics", buffer, sizeof buffer, length, whole));
  EXPECT_EQ(last_error(), NOT_A_REGULAR_FILE);
  EXPECT_FALSE(directory.read_file("none.ics", buffer, sizeof buffer, length, whole));
  EXPECT_EQ(last_error(), ENOENT);
}

TEST_F(DirectoryTest, TheListingGivesEveryNameAndItsKindLinksNotFollowed) {
  fs::create_directories("d/sub");
  write_file("d/a.ics", "a");
  fs::create_symlink("a.ics", "d/link.ics");
  Directory directory;
  ResolvedName name;
  ASSERT_TRUE(open_resolved(directory, name, "d"));
  ASSERT_TRUE(directory.start_listing());
  // A set, since a directory gives its names in no fixed order. It must match in full, so "." and
  // ".." may not be listed.
  std::set<std::pair<std::string, EntryKind>> names;
  EntryKind kind;
  while (const char* name = directory.next_entry(kind)) names.insert({name, kind});
  // A null name ended the loop; an error of 0 shows that the listing had ended and not failed.
  EXPECT_EQ(last_error(), 0);
  std::set<std::pair<std::string, EntryKind>> expected = {
      {"a.ics", EntryKind::regular}, {"link.ics", EntryKind::link}, {"sub", EntryKind::directory}};
  EXPECT_EQ(names, expected);
  EXPECT_FALSE(directory.remove_file("sub"));
  EXPECT_TRUE(fs::is_directory("d/sub"));
}

TEST_F(DirectoryTest, AFileIsReplacedByItsTemporaryFileRenamedOverIt) {
  fs::create_directory("d");
  write_file("d/event.ics", "old");
  // A temporary file that a killed run left goes first.
  write_file("d/.tmp", "left by a killed run");
  struct stat status;
  ASSERT_EQ(stat("d/event.ics", &status), 0);
  ino_t before = status.st_ino;
  Directory directory;
  ResolvedName name;
  ASSERT_TRUE(open_resolved(directory, name, "d"));
  ASSERT_TRUE(directory.replace_file("event.ics", ".tmp", "new", 3));
  EXPECT_EQ(read_file("d/event.ics"), "new");
  ASSERT_EQ(stat("d/event.ics", &status), 0);
  // A new inode proves the rename, as writing into the old file would keep its number. The old
  // file still exists while the temporary one is made, so the two cannot share a number.
  EXPECT_NE(status.st_ino, before);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  EXPECT_FALSE(fs::exists("d/.tmp"));
  ASSERT_TRUE(directory.replace_file("new.ics", ".tmp", "made", 4));
  EXPECT_EQ(read_file("d/new.ics"), "made");
  EXPECT_TRUE(directory.sync());

  // A link in the temporary file's place is no leftover of ours: neither
  // removed nor written through.
  write_file("outside", "kept");
  fs::create_symlink(directory_ / "outside", "d/.tmp");
  EXPECT_FALSE(directory.replace_file("event.ics", ".tmp", "through", 7));
  EXPECT_EQ(last_error(), EEXIST);
  EXPECT_EQ(read_file("outside"), "kept");
  EXPECT_EQ(read_file("d/event.ics"), "new");
  EXPECT_TRUE(fs::is_symlink("d/.tmp"));
}

TEST_F(DirectoryTest, AWriteThatFailsLeavesNoTemporaryFileAndTheOldFile) {
  fs::create_directory("d");
  write_file("d/event.ics", "old");
  // The size limit and the ignored signal last as long as the process, so a child takes them and
  // the other tests keep theirs.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A file-size limit fails the write as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past 4 bytes fails with EFBIG instead of killing the child.
    // The 16 bytes may first be cut to a short write of 4, so the error can come from the write
    // after it.
    rlimit limit = {4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    Directory directory;
    ResolvedName name;
    bool replaced = open_resolved(directory, name, "d") &&
                    directory.replace_file("event.ics", ".tmp", "longer than four", 16);
    // 0 is the expected failure, 1 a replacement that went through, 2 some other error. _exit
    // skips the exit handlers and buffered output copied from the parent, and the fixture's
    // clean-up, which would remove the directory the parent has yet to check.
    _exit(replaced ? 1 : last_error() == EFBIG ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file("d/event.ics"), "old");
  EXPECT_FALSE(fs::exists("d/.tmp"));
}

TEST_F(DirectoryTest, TheIdentityOfAFileChangesWithItsContentOrItsPlace) {
  write_file("memo", "a");
  FileIdentity first = file_identity("memo");
  EXPECT_TRUE(first.exists);
  EXPECT_TRUE(same_identity(first, file_identity("memo")));
  // A byte longer, so the size changes too and not just the time of writing.
  write_file("memo", "ab");
  EXPECT_FALSE(same_identity(first, file_identity("memo")));
  FileIdentity second = file_identity("memo");
  // The same bytes in another file: after the rename the name leads to a different inode.
  write_file("copy", "ab");
  fs::rename("copy", "memo");
  EXPECT_FALSE(same_identity(second, file_identity("memo")));
  EXPECT_FALSE(file_identity("none").exists);
}

// Made in the directory it was resolved in, which it then names.
TEST_F(DirectoryTest, AMadeDirectoryHasTheModeAskedForWhateverTheUmask) {
  ResolvedName name;
  ASSERT_TRUE(resolve_name("made", trust_every_link, name));
  ASSERT_FALSE(name.exists);
  // The mask comes to 0700, which takes every owner bit away: mkdir alone would leave mode 0000,
  // so the mode has to be set apart from it. The check on the next line is an EXPECT, so the old
  // mask is put back even when it fails.
  mode_t old = umask(0077 ^ 0777);
  EXPECT_TRUE(make_directory(name, 0700));
  umask(old);
  struct stat status;
  ASSERT_EQ(stat("made", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0700u);
  // Making the directory also fills in the name, which began with exists false; the open below
  // relies on it without resolving again.
  EXPECT_TRUE(name.exists);
  EXPECT_EQ(name.inode, status.st_ino);
  Directory directory;
  EXPECT_TRUE(directory.open_directory(name));
  EXPECT_FALSE(make_directory(name, 0700));
  EXPECT_EQ(last_error(), EEXIST);
  release_name(name);
}

}  // namespace
