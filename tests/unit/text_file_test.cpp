// DOS text streams: line reading, text-mode writing, appending under the
// lock, and failures, each in a fresh directory of its own.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "platform/text_file.h"

#include "scratch_directory.h"

namespace {

constexpr int16_t LINE_SIZE = 47;  // the memo readers' line buffer
constexpr std::size_t BLOCK = TextStream::BUFFER_SIZE;

using TextFileTest = ScratchDirectoryTest;

// Every line as read_text_line returns it, with the zero after each checked
// and the end checked to stay the end.
std::vector<std::string> read_lines(const char* name, int16_t size) {
  TextStream stream;
  EXPECT_TRUE(stream.open_file(name, 'r'));
  std::vector<std::string> lines;
  std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '#');
  for (;;) {
    int16_t count = stream.read_line(buffer.data(), size);
    EXPECT_LT(count, size);
    EXPECT_EQ(buffer[static_cast<std::size_t>(count)], '\0');
    if (count <= 0) break;
    lines.emplace_back(buffer.data(), static_cast<std::size_t>(count));
  }
  EXPECT_EQ(stream.read_line(buffer.data(), size), 0);
  EXPECT_FALSE(stream.failed());
  EXPECT_TRUE(stream.close_file());
  return lines;
}

// Like EXPECT_EQ on the bytes, but a large text's failure shows only where
// it first differs.
void expect_bytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return;
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) {
    ++at;
  }
  std::size_t from = at < 16 ? 0 : at - 16;
  ADD_FAILURE() << "sizes " << actual.size() << " and " << expected.size()
                << ", first difference at byte " << at << ":\n  actual   "
                << ::testing::PrintToString(actual.substr(from, 40)) << "\n  expected "
                << ::testing::PrintToString(expected.substr(from, 40));
}

std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

struct RoundTrip {
  const char* shape;
  std::string disk;
  std::vector<std::string> lines;
  std::string written;
};

TEST_F(TextFileTest, ReadingThenWritingEveryLineGivesTheDosText) {
  const std::string x46(46, 'x');
  const RoundTrip cases[] = {
      {"CR LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}, "ab\r\ncd\r\n"},
      {"lone LF", "ab\ncd\n", {"ab\n", "cd\n"}, "ab\r\ncd\r\n"},
      {"blank lines", "\r\n\n\r\n", {"\n", "\n", "\n"}, "\r\n\r\n\r\n"},
      {"lone CR inside", "a\rb\r\n", {"a\rb\n"}, "a\rb\r\n"},
      {"CR before CR LF", "a\r\r\n", {"a\r\n"}, "a\r\r\n"},
      {"lone CR at the end", "ab\r\nc\r", {"ab\n", "c\r"}, "ab\r\nc\r"},
      {"0x1A inside a line", "ab\r\ncd\x1a\r\nef\r\n", {"ab\n", "cd"}, "ab\r\ncd"},
      {"0x1A starting a line", std::string("ab\r\n\x1a") + "ef\r\n", {"ab\n"}, "ab\r\n"},
      {"0x1A after a lone CR", "a\r\x1a\n", {"a\r"}, "a\r"},
      {"over-long line",
       std::string(100, 'x') + "\r\n",
       {x46, x46, "xxxxxxxx\n"},
       std::string(100, 'x') + "\r\n"},
      {"line end right after a full read",
       x46 + "\r\n" + "y\r\n",
       {x46, "\n", "y\n"},
       x46 + "\r\ny\r\n"},
      {"CR as the last byte a read can take",
       std::string(45, 'x') + "\r\n",
       {std::string(45, 'x') + "\n"},
       std::string(45, 'x') + "\r\n"},
      {"last line without line end", "ab\r\ncd", {"ab\n", "cd"}, "ab\r\ncd"},
      {"NUL and bytes above 127",
       std::string("a\0b\x8a\xff\r\n\0\n", 9),
       {std::string("a\0b\x8a\xff\n", 6), std::string("\0\n", 2)},
       std::string("a\0b\x8a\xff\r\n\0\r\n", 10)},
      {"empty file", "", {}, ""},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.shape);
    write_file("in.dat", c.disk);
    std::vector<std::string> lines = read_lines("in.dat", LINE_SIZE);
    EXPECT_EQ(lines, c.lines);

    TextStream out;
    ASSERT_TRUE(out.open_file("out.dat", 'w'));
    for (const std::string& line : lines) {
      EXPECT_TRUE(out.write_text(line.data(), line.size()));
    }
    EXPECT_TRUE(out.close_file());
    expect_bytes(read_file("out.dat"), c.written);
  }
}

TEST_F(TextFileTest, CarriageReturnAtTheEndOfAReadBlock) {
  // The CR is the last byte of the first block read; what follows it comes
  // only with the next read.
  const std::string before(BLOCK - 1, 'x');
  const struct {
    const char* shape;
    std::string after_cr;
    std::string text;
  } cases[] = {
      {"LF in the next block", "\nnext\r\n", before + "\nnext\n"},
      {"other byte in the next block", "y\r\n", before + "\ry\n"},
      {"end of file", "", before + "\r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    write_file("in.dat", before + "\r" + c.after_cr);
    expect_bytes(joined(read_lines("in.dat", LINE_SIZE)), c.text);
  }
}

// A FIFO would hang the run, a device fill the disk or the screen: neither
// is read or appended to, and no open waits on it.
TEST_F(TextFileTest, OnlyRegularFilesAreReadOrAppendedTo) {
  std::filesystem::create_directory("folder");
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", "zero"), 0);
  ASSERT_EQ(symlink("fifo", "to_fifo"), 0);
  // A FIFO with a reader: an append could open it at once.
  int reader = open("fifo", O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const struct {
    const char* name;
    char mode;
    int error;
  } cases[] = {
      {"folder", 'r', EISDIR},
      {"fifo", 'r', NOT_A_REGULAR_FILE},
      {"to_fifo", 'r', NOT_A_REGULAR_FILE},
      {"zero", 'r', NOT_A_REGULAR_FILE},
      {"folder", 'a', EISDIR},
      {"fifo", 'a', NOT_A_REGULAR_FILE},
      {"zero", 'a', NOT_A_REGULAR_FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.mode);
    TextStream stream;
    EXPECT_FALSE(stream.open_file(c.name, c.mode));
    EXPECT_EQ(last_error(), c.error);
    EXPECT_EQ(stream.descriptor(), -1);
  }
  close(reader);
  // Without a reader a FIFO does not even open for appending, nor wait,
  // and is still told as no regular file.
  TextStream stream;
  EXPECT_FALSE(stream.open_file("fifo", 'a'));
  EXPECT_EQ(last_error(), NOT_A_REGULAR_FILE);
}

struct AppendCase {
  const char* shape;
  bool exists;
  std::string before;
  std::string after;
};

TEST_F(TextFileTest, AppendMendsTheEndSoEachRecordIsALineOfItsOwn) {
  const std::string big(BLOCK + 4464, 'x');
  const std::string block(BLOCK - 2, 'x');  // with its CR LF: one block
  const std::string records = "NEW\r\nTWO\r\n";
  const AppendCase cases[] = {
      // A 0x1A with more after it is kept with it: the records go before it.
      {"ends at 0x1A with junk behind", true, "ab\r\n\x1ajunk\r\n",
       "ab\r\n" + records + "\x1ajunk\r\n"},
      {"0x1A inside the last line", true, "ab\x1azz", "ab\r\n" + records + "\x1azz"},
      {"0x1A first", true, "\x1aold\r\n", records + "\x1aold\r\n"},
      {"0x1A in the second block", true, big + "\x1azz", big + "\r\n" + records + "\x1azz"},
      {"0x1A bytes then more", true, "ab\r\n\x1a\x1a\x1a!", "ab\r\n" + records + "\x1a\x1a\x1a!"},
      // 0x1A bytes alone at the end are cut.
      {"0x1A opening the second block", true, block + "\r\n\x1a", block + "\r\n" + records},
      {"0x1A bytes alone", true, "ab\r\n\x1a\x1a", "ab\r\n" + records},
      {"no final line end", true, "ab\r\ncd", "ab\r\ncd\r\n" + records},
      {"ends in a lone CR", true, "ab\r", "ab\r\n" + records},
      {"ends in a lone LF", true, "ab\n", "ab\n" + records},
      {"well formed", true, "ab\r\n", "ab\r\n" + records},
      {"empty", true, "", records},
      {"missing", false, "", records},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.shape);
    std::filesystem::remove("Memoria.dat");
    if (c.exists) write_file("Memoria.dat", c.before);
    TextStream stream;
    ASSERT_TRUE(stream.open_file("Memoria.dat", 'a'));
    stream.replace_through("$.$");
    EXPECT_TRUE(stream.append_record("NEW\n", 4, 0));
    // On disk before the stream closes.
    std::vector<std::string> lines = read_lines("Memoria.dat", 1000);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "NEW\n");
    EXPECT_TRUE(stream.append_record("TWO\n", 4, 0));
    EXPECT_TRUE(stream.close_file());
    expect_bytes(read_file("Memoria.dat"), c.after);
    EXPECT_FALSE(std::filesystem::exists("$.$"));
  }
}

TEST_F(TextFileTest, AppendFollowsTheNameToTheFileThatNowHoldsIt) {
  write_file("Memoria.dat", "old\r\n");
  TextStream stream;
  ASSERT_TRUE(stream.open_file("Memoria.dat", 'a'));
  EXPECT_TRUE(stream.append_record("one\n", 4, 0));

  // A daily check elsewhere replaces the file by a rename.
  write_file("$.$", "old\r\none");
  ASSERT_TRUE(rename_file("$.$", "Memoria.dat"));
  EXPECT_TRUE(stream.append_record("two\n", 4, 0));
  EXPECT_EQ(read_file("Memoria.dat"), "old\r\none\r\ntwo\r\n");

  // Or the name is gone: the record starts the file anew.
  std::filesystem::remove("Memoria.dat");
  EXPECT_TRUE(stream.append_record("three\n", 6, 0));
  EXPECT_TRUE(stream.close_file());
  EXPECT_EQ(read_file("Memoria.dat"), "three\r\n");
}

struct ResumeCase {
  const char* shape;
  std::string disk;
  std::vector<std::string> before_lock;
};

TEST_F(TextFileTest, ReaderGoesOnUnderTheLockWithWhatWasAppendedMeanwhile) {
  const ResumeCase cases[] = {
      {"plain end", "a\r\nb\r\n", {"a\n", "b\n"}},
      {"0x1A bytes cut away by the appender", "a\r\n\x1a\x1a", {"a\n"}},
      {"last line without line end", "a\r\nb", {"a\n", "b"}},
  };
  for (const ResumeCase& c : cases) {
    write_file("Memoria.dat", c.disk);
    TextStream reader;
    ASSERT_TRUE(reader.open_file("Memoria.dat", 'r'));
    // What the appender does is no change to the text read.
    reader.watch_for_changes();
    char line[LINE_SIZE];
    std::vector<std::string> seen;
    int16_t count;
    while ((count = reader.read_line(line, LINE_SIZE)) > 0) seen.emplace_back(line, count);
    EXPECT_EQ(seen, c.before_lock) << c.shape;

    TextStream appender;
    ASSERT_TRUE(appender.open_file("Memoria.dat", 'a'));
    EXPECT_TRUE(appender.append_record("new\n", 4, 0));
    EXPECT_TRUE(appender.close_file());

    ASSERT_TRUE(reader.lock(0));
    seen.clear();
    while ((count = reader.read_line(line, LINE_SIZE)) > 0) seen.emplace_back(line, count);
    // A last line without line end was ended by the appender's mend.
    std::vector<std::string> expected = {"new\n"};
    if (std::string(c.shape) == "last line without line end")
      expected.insert(expected.begin(), "\n");
    EXPECT_EQ(seen, expected) << c.shape;
    EXPECT_TRUE(reader.close_file());
  }
}

// Whatever else another program does to a watched file while it is read,
// in place or by a rename, the lock refuses it.
TEST_F(TextFileTest, AWatchedFileThatChangedIsRefusedAtTheLock) {
  const std::string text = "0101Uno\r\n0202Due\r\n0303Tre\r\n";
  const struct {
    const char* change;
    std::string written;  // in place of the file's bytes, same inode
    bool refused;
  } cases[] = {
      {"nothing", text, false},
      {"the same bytes again", text, false},
      {"a line added after the last", text + "0404Quattro\r\n", false},
      {"a line added on top", "0000Zero\r\n" + text, true},
      {"a byte changed in place", "0101Uno\r\n0202Dux\r\n0303Tre\r\n", true},
      {"a line taken away", "0101Uno\r\n0202Due\r\n", true},
      {"emptied", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    write_file("Memoria.dat", text);
    TextStream reader;
    ASSERT_TRUE(reader.open_file("Memoria.dat", 'r'));
    reader.watch_for_changes();
    char line[LINE_SIZE];
    while (reader.read_line(line, LINE_SIZE) > 0) {
    }
    if (std::string(c.change) != "nothing") {
      // As an editor saving in place does: truncate, then write.
      int fd = open("Memoria.dat", O_WRONLY | O_TRUNC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(write(fd, c.written.data(), c.written.size()), ssize_t(c.written.size()));
      close(fd);
    }
    EXPECT_EQ(reader.lock(0), !c.refused);
    if (c.refused) {
      EXPECT_EQ(last_error(), FILE_CHANGED);
    }
  }
}

// A stream watched by its status alone makes the hash when asked, of the
// blocks before its buffer read again and of the buffer itself, and goes
// on with the blocks read after: once all is read, it tells a change from
// an append as one hashed from the open does, wherever the change lies.
// Before the hash, any change is refused.
TEST_F(TextFileTest, AHashMadeAfterTheOpenWatchesAsOneMadeWhileReading) {
  // Lines of 44 bytes and CR LF: four blocks and a part.
  std::string text;
  for (std::size_t k = 0; k < 4 * BLOCK / 46 + 100; ++k) {
    std::string line = std::to_string(100000 + k);
    text += line + std::string(44 - line.size(), 'x') + "\r\n";
  }
  const long long read_before_hash = 2 * BLOCK + 1000;  // into the third block
  const struct {
    const char* change;
    long long at;  // the byte changed, or -1: a line appended
    bool before_hash;
    bool refused;
  } cases[] = {
      {"nothing", -2, false, false},
      {"appended after the hash", -1, false, false},
      {"in a block read again", 700, false, true},
      {"in the buffer, before the line read", 2 * BLOCK + 10, false, true},
      {"in the buffer, after the line read", 2 * BLOCK + 2000, false, true},
      {"in a block read after the hash", 3 * BLOCK + 5, false, true},
      {"appended before the hash", -1, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    write_file("Memoria.dat", text);
    TextStream reader;
    ASSERT_TRUE(reader.open_file("Memoria.dat", 'r'));
    reader.watch_status();
    char line[LINE_SIZE];
    while (reader.offset() < read_before_hash) ASSERT_GT(reader.read_line(line, LINE_SIZE), 0);
    auto change = [&] {
      int fd =
          c.at == -1 ? open("Memoria.dat", O_WRONLY | O_APPEND) : open("Memoria.dat", O_WRONLY);
      ASSERT_GE(fd, 0);
      if (c.at == -1)
        ASSERT_EQ(write(fd, "added\r\n", 7), 7);
      else
        ASSERT_EQ(pwrite(fd, "y", 1, c.at), 1);
      close(fd);
    };
    if (c.before_hash) {
      change();
      EXPECT_FALSE(reader.hash_what_was_read());
      EXPECT_EQ(last_error(), FILE_CHANGED);
      continue;
    }
    ASSERT_TRUE(reader.hash_what_was_read()) << last_error();
    while (reader.read_line(line, LINE_SIZE) > 0) {
    }
    if (c.at != -2) change();
    EXPECT_EQ(reader.lock(0), !c.refused);
    if (c.refused) {
      EXPECT_EQ(last_error(), FILE_CHANGED);
    }
  }
}

bool ready_within(int fd, int milliseconds) {
  pollfd wanted{fd, POLLIN, 0};
  return poll(&wanted, 1, milliseconds) == 1;
}

// A closed stream watches nothing: opened again, on another file or on
// its own rewritten since, it locks without comparing it with the old.
TEST_F(TextFileTest, AReopenedStreamWatchesNothingUntilAsked) {
  write_file("Memoria.dat", "old text\r\n");
  write_file("other", "another file, longer than the first\r\n");
  TextStream stream;
  char line[LINE_SIZE];
  for (const char* next : {"other", "Memoria.dat"}) {
    SCOPED_TRACE(next);
    ASSERT_TRUE(stream.open_file("Memoria.dat", 'r'));
    stream.watch_for_changes();
    while (stream.read_line(line, LINE_SIZE) > 0) {
    }
    ASSERT_TRUE(stream.close_file());
    write_file("Memoria.dat", "rewritten meanwhile\r\n");
    ASSERT_TRUE(stream.open_file(next, 'r'));
    EXPECT_TRUE(stream.lock(0)) << last_error();
    ASSERT_TRUE(stream.close_file());
    write_file("Memoria.dat", "old text\r\n");
  }
}

TEST_F(TextFileTest, LockedFileHoldsBackAnAppendInAnotherProcess) {
  write_file("Memoria.dat", "old\r\n");
  TextStream reader;
  ASSERT_TRUE(reader.open_file("Memoria.dat", 'r'));
  ASSERT_TRUE(reader.lock(0));

  int started[2];
  int done[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The inherited descriptor shares the lock; only the parent's counts.
    close(reader.descriptor());
    TextStream appender;
    bool opened = appender.open_file("Memoria.dat", 'a');
    (void)!write(started[1], "s", 1);
    bool appended = opened && appender.append_record("rec\n", 4, 10000);
    (void)!write(done[1], appended ? "y" : "n", 1);
    _exit(0);
  }
  close(started[1]);
  close(done[1]);
  char answer = 0;
  ASSERT_EQ(read(started[0], &answer, 1), 1);
  EXPECT_FALSE(ready_within(done[0], 300));
  EXPECT_EQ(read_file("Memoria.dat"), "old\r\n");

  EXPECT_TRUE(reader.close_file());
  ASSERT_TRUE(ready_within(done[0], 10000));
  ASSERT_EQ(read(done[0], &answer, 1), 1);
  EXPECT_EQ(answer, 'y');
  int status = 0;
  waitpid(child, &status, 0);
  close(started[0]);
  close(done[0]);
  EXPECT_EQ(read_file("Memoria.dat"), "old\r\nrec\r\n");
}

// A lock another process holds is waited for a bounded time only, by the
// check's lock and by an append, and a refused append leaves the stream
// able to append once the lock is free.
TEST_F(TextFileTest, ALockHeldElsewhereIsWaitedForABoundedTime) {
  write_file("Memoria.dat", "old\r\n");
  int held[2];
  int release[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    int fd = open("Memoria.dat", O_RDONLY);
    char byte = 0;
    _exit(fd < 0 || flock(fd, LOCK_EX) != 0 || write(held[1], "h", 1) != 1 ||
                  read(release[0], &byte, 1) != 1
              ? 1
              : 0);
  }
  char answer = 0;
  ASSERT_EQ(read(held[0], &answer, 1), 1);

  TextStream reader;
  ASSERT_TRUE(reader.open_file("Memoria.dat", 'r'));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(reader.lock(200));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(last_error(), LOCK_HELD);
  EXPECT_GE(waited, std::chrono::milliseconds(200));
  EXPECT_LT(waited, std::chrono::milliseconds(2000));

  TextStream appender;
  ASSERT_TRUE(appender.open_file("Memoria.dat", 'a'));
  EXPECT_FALSE(appender.append_record("new\n", 4, 0));
  EXPECT_EQ(last_error(), LOCK_HELD);
  EXPECT_FALSE(appender.failed());
  EXPECT_EQ(read_file("Memoria.dat"), "old\r\n");

  ASSERT_EQ(write(release[1], "r", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(holder, &status, 0), holder);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(appender.append_record("new\n", 4, 0));
  EXPECT_EQ(read_file("Memoria.dat"), "old\r\nnew\r\n");
  for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
}

// A full disk or a file-size limit stops a record part way: the file is
// cut back to what it held, so no torn record stays to be read as a memo.
TEST_F(TextFileTest, AFailedAppendLeavesTheFileAsItWas) {
  const struct {
    const char* shape;
    std::string before;
    std::string after;  // once "next" is appended
  } cases[] = {
      {"well formed", "old\r\n", "old\r\nnext\r\n"},
      {"no final line end", "old", "old\r\nnext\r\n"},
      {"empty", "", "next\r\n"},
      // Mended by a cut, which the failure puts back.
      {"0x1A bytes alone at the end", "old\r\n\x1a\x1a", "old\r\nnext\r\n"},
      // Through a replacement, whose copy the limit stops.
      {"0x1A with more after it", "old\r\n\x1ajunk", "old\r\nnext\r\n\x1ajunk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    write_file("Memoria.dat", c.before);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);
      TextStream stream;
      if (!stream.open_file("Memoria.dat", 'a')) _exit(2);
      stream.replace_through("$.$");
      // Room for part of the record only.
      struct rlimit limit = {c.before.size() + 10, RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &limit);
      const std::string record(44, 'r');
      bool refused = !stream.append_record((record + "\n").c_str(), record.size() + 1, 0) &&
                     last_error() == EFBIG && read_file("Memoria.dat") == c.before &&
                     !std::filesystem::exists("$.$");
      // Once there is room again, the next record goes in whole.
      limit.rlim_cur = RLIM_INFINITY;
      setrlimit(RLIMIT_FSIZE, &limit);
      bool later = stream.append_record("next\n", 5, 0);
      _exit(refused && later ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    expect_bytes(read_file("Memoria.dat"), c.after);
  }
}

// The copy is a new file of its own: never an existing one, never through
// a link, readable by its owner alone until it is given the memo file's
// attributes.
TEST_F(TextFileTest, ANewFileIsCreatedExclusivelyAndPrivately) {
  write_file("private", "secret");
  ASSERT_EQ(symlink("private", "link"), 0);
  ASSERT_EQ(symlink("missing", "dangling"), 0);
  write_file("existing", "old");
  for (const char* name : {"link", "dangling", "existing"}) {
    SCOPED_TRACE(name);
    TextStream stream;
    EXPECT_FALSE(stream.open_file(name, 'n'));
    EXPECT_EQ(last_error(), EEXIST);
  }
  EXPECT_EQ(read_file("private"), "secret");
  EXPECT_FALSE(std::filesystem::exists("missing"));

  TextStream stream;
  ASSERT_TRUE(stream.open_file("fresh", 'n'));
  EXPECT_TRUE(stream.write_text("a\n", 2));
  EXPECT_TRUE(stream.close_file());
  EXPECT_EQ(read_file("fresh"), "a\r\n");
  struct stat status;
  ASSERT_EQ(stat("fresh", &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Bytes copied as they are on disk, after what the stream holds, in the
// kernel or, across file systems where it cannot, by reading and writing.
TEST_F(TextFileTest, BytesAreCopiedAsTheyAreFromAnyOffset) {
  std::string disk;
  for (int i = 0; disk.size() < 3 * BLOCK + 100; ++i) disk += "line " + std::to_string(i) + "\r\n";
  char shared[] = "/dev/shm/scadorin-unit-XXXXXX";
  ASSERT_NE(mkdtemp(shared), nullptr);
  const std::string elsewhere = std::string(shared) + "/source";
  const struct {
    const char* where;
    std::string name;
  } sources[] = {{"the same file system", "source"}, {"another file system", elsewhere}};
  const std::pair<long long, long long> ranges[] = {{0, 0},
                                                    {0, 7},
                                                    {3, static_cast<long long>(BLOCK) + 5},
                                                    {0, static_cast<long long>(disk.size())}};
  for (const auto& source : sources) {
    write_file(source.name.c_str(), disk);
    for (const auto& [from, to] : ranges) {
      SCOPED_TRACE(std::string(source.where) + " " + std::to_string(from) + "-" +
                   std::to_string(to));
      TextStream in;
      TextStream out;
      ASSERT_TRUE(in.open_file(source.name.c_str(), 'r'));
      ASSERT_TRUE(out.open_file("copy", 'w'));
      EXPECT_TRUE(out.write_text("head\n", 5));
      EXPECT_TRUE(in.copy_bytes_to(from, to, out));
      EXPECT_TRUE(out.write_text("tail\n", 5));
      EXPECT_TRUE(out.close_file());
      expect_bytes(read_file("copy"), "head\r\n" +
                                          disk.substr(static_cast<std::size_t>(from),
                                                      static_cast<std::size_t>(to - from)) +
                                          "tail\r\n");
    }
    // A file shorter than its text was makes no copy.
    TextStream in;
    TextStream out;
    ASSERT_TRUE(in.open_file(source.name.c_str(), 'r'));
    ASSERT_TRUE(out.open_file("copy", 'w'));
    EXPECT_FALSE(in.copy_bytes_to(0, static_cast<long long>(disk.size()) + 10, out));
    EXPECT_TRUE(out.failed());
  }
  std::filesystem::remove_all(shared);
}

TEST_F(TextFileTest, WriteFailureShowsAtSyncAndClose) {
  const std::string big(BLOCK + 10, 'x');
  const struct {
    const char* shape;
    bool sync_first;
    std::string text;
  } cases[] = {
      {"sync then close", true, "line\n"},
      {"close alone", false, "line\n"},
      {"text larger than the buffer", false, big},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    TextStream stream;
    ASSERT_TRUE(stream.open_file("/dev/full", 'w'));
    bool written = stream.write_text(c.text.data(), c.text.size());
    EXPECT_EQ(written, c.text.size() < BLOCK);
    if (c.sync_first) {
      EXPECT_FALSE(stream.sync());
      EXPECT_EQ(last_error(), ENOSPC);
      EXPECT_FALSE(stream.write_text("more\n", 5));
      EXPECT_FALSE(stream.write_text("more\n", 5));
    }
    EXPECT_FALSE(stream.close_file());
    EXPECT_TRUE(stream.failed());
    EXPECT_EQ(last_error(), ENOSPC);
  }
}

TEST_F(TextFileTest, WritingStreamSyncsAndClosesCleanly) {
  TextStream never_opened;
  EXPECT_TRUE(never_opened.close_file());
  EXPECT_EQ(never_opened.descriptor(), -1);

  TextStream stream;
  ASSERT_TRUE(stream.open_file("out.dat", 'w'));
  EXPECT_TRUE(stream.write_text("a\nb", 3));
  EXPECT_TRUE(stream.sync());
  EXPECT_EQ(read_file("out.dat"), "a\r\nb");
  EXPECT_TRUE(stream.close_file());
  EXPECT_EQ(stream.descriptor(), -1);
  EXPECT_TRUE(stream.close_file());
}

// Runs the opens as a user that permission bits bind: root ignores them.
TEST_F(TextFileTest, OpenFailureNamesTheReason) {
  std::filesystem::permissions(directory_, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
  std::filesystem::create_directory("locked");
  write_file("locked/Memoria.dat", "old\r\n");
  chmod("locked/Memoria.dat", 0444);
  chmod("locked", 0555);

  const struct {
    const char* name;
    char mode;
    int error;
  } cases[] = {
      {"missing.dat", 'r', ENOENT},
      {"locked/$.$", 'w', EACCES},
      {"locked/Memoria.dat", 'a', EACCES},
      {"locked/Memoria.dat", 'w', EACCES},
  };
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (geteuid() == 0 &&
        (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)) {
      _exit(99);
    }
    int failures = 0;
    for (const auto& c : cases) {
      TextStream stream;
      if (stream.open_file(c.name, c.mode) || last_error() != c.error) {
        ++failures;
      }
    }
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  chmod("locked", 0755);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) {
    GTEST_SKIP() << "root cannot become user 65534 here, and root ignores "
                    "permission bits";
  }
  EXPECT_EQ(WEXITSTATUS(status), 0) << "opens that did not fail as expected";
  EXPECT_EQ(read_file("locked/Memoria.dat"), "old\r\n");

  TextStream stream;
  EXPECT_FALSE(stream.open_file("out.dat", 'x'));
}

}  // namespace
