/*
 * Works on entries through an open directory descriptor and the *at calls, so a directory renamed
 * or replaced midway doesn't redirect them. open_directory fills fd_, which listing, reading,
 * replacing, removing and syncing then rely on, so it has to succeed first. A listing runs on a
 * second descriptor and leaves fd_ free for other calls meanwhile. Failures pass through
 * keep_error, which stores the reason and returns false, so one return statement does both.
 */
#include "platform/directory.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"

namespace {

// Keeps errno when done is false.
bool kept(bool done) { return done || keep_error(errno); }

// A signal can interrupt the open, which is then simply tried again; O_CLOEXEC keeps the
// descriptor out of programs started later.
int open_retrying(int directory, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(directory, name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// close may overwrite errno, and the callers still have to report the failure that came before it.
void close_keeping_errno(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

}  // namespace

bool absolute_path(const char* path, char* out, std::size_t size) {
  std::string absolute = path;
  if (path[0] != '/') {
    char current[PATH_MAX];
    if (!kept(getcwd(current, sizeof current) != nullptr)) return false;
    absolute = std::string(current) + "/" + path;
  }
  // The terminating zero needs room too: a path of 10 characters fits a size of 11, not 10. "."
  // and ".." stay in the result as they are.
  if (absolute.size() >= size) return keep_error(ENAMETOOLONG);
  std::memcpy(out, absolute.c_str(), absolute.size() + 1);
  return true;
}

bool make_directory(ResolvedName& resolved, unsigned mode) {
  if (!kept(mkdirat(resolved.directory, resolved.name, static_cast<mode_t>(mode)) == 0))
    return false;
  // The mode is set through a descriptor, so fchmod and fstat act on one and the same directory;
  // O_NOFOLLOW refuses a link put there since mkdirat.
  int fd = open_retrying(resolved.directory, resolved.name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (!kept(fd >= 0)) return false;
  struct stat status;
  // mkdir applies the umask; the mode asked for is the mode wanted.
  bool made = fchmod(fd, static_cast<mode_t>(mode)) == 0 && fstat(fd, &status) == 0;
  if (!made) close_keeping_errno(fd);
  if (!kept(made)) return false;
  close(fd);
  // Set only after every step worked, so that open_directory can check the new directory's device
  // and inode. After a failure resolved still says missing, though the directory may already
  // exist.
  resolved.exists = true;
  resolved.is_directory = true;
  resolved.device = status.st_dev;
  resolved.inode = status.st_ino;
  return true;
}

Directory::~Directory() { close_directory(); }

bool Directory::open_directory(const ResolvedName& resolved) {
  close_directory();
  // Only the pointer is kept, for replace_file to build the temporary file's path from.
  path_ = resolved.path;
  if (!resolved.exists) return keep_error(ENOENT);
  // A link or another directory put in its place since it was resolved is
  // refused.
  fd_ = open_resolved_file(resolved, O_RDONLY | O_DIRECTORY, 0);
  return fd_ >= 0;
}

void Directory::close_directory() {
  if (listing_ != nullptr) closedir(static_cast<DIR*>(listing_));
  listing_ = nullptr;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Opening "." anew rather than duplicating fd_ gives the listing its own read position, so a
// restart begins at the first entry.
bool Directory::start_listing() {
  if (listing_ != nullptr) closedir(static_cast<DIR*>(listing_));
  listing_ = nullptr;
  // The listing gets a descriptor of its own, which closedir closes.
  int fd = open_retrying(fd_, ".", O_RDONLY | O_DIRECTORY);
  if (!kept(fd >= 0)) return false;
  listing_ = fdopendir(fd);
  if (listing_ == nullptr) {
    close_keeping_errno(fd);
    return keep_error(errno);
  }
  return true;
}

const char* Directory::next_entry(EntryKind& kind) {
  if (listing_ == nullptr) {
    keep_error(EBADF);
    return nullptr;
  }
  for (;;) {
    // readdir returns nullptr both at the end and on failure; only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    dirent* entry = readdir(static_cast<DIR*>(listing_));
    if (entry == nullptr) {
      keep_error(errno);
      return nullptr;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    unsigned char type = entry->d_type;
    // Some file systems don't report the type with the entry, so it is asked for here; an entry
    // whose status can't be read, such as one just removed, is skipped.
    if (type == DT_UNKNOWN) {
      struct stat status;
      if (fstatat(fd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(status.st_mode)   ? DT_REG
             : S_ISDIR(status.st_mode) ? DT_DIR
             : S_ISLNK(status.st_mode) ? DT_LNK
                                       : DT_UNKNOWN;
    }
    kind = type == DT_REG   ? EntryKind::regular
           : type == DT_DIR ? EntryKind::directory
           : type == DT_LNK ? EntryKind::link
                            : EntryKind::other;
    return entry->d_name;
  }
}

bool Directory::read_file(const char* name, char* buffer, std::size_t size, std::size_t& length,
                          bool& whole) {
  length = 0;
  whole = true;
  // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below can refuse it.
  int fd = open_retrying(fd_, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (!kept(fd >= 0)) return false;
  struct stat status;
  if (fstat(fd, &status) != 0) {
    close_keeping_errno(fd);
    return keep_error(errno);
  }
  if (!S_ISREG(status.st_mode)) {
    close(fd);
    return keep_error(NOT_A_REGULAR_FILE);
  }
  while (length < size) {
    ssize_t got = read(fd, buffer + length, size - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close_keeping_errno(fd);
      return keep_error(errno);
    }
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  // A full buffer doesn't tell whether the file ends there, so one more byte is tried. With size
  // 4, a file of 4 bytes reads 0 more and is whole; one of 5 bytes reads 1 and is not.
  if (length == size) {
    char more;
    ssize_t got;
    do {
      got = read(fd, &more, 1);
    } while (got < 0 && errno == EINTR);
    whole = got == 0;
  }
  close(fd);
  return true;
}

bool Directory::replace_file(const char* name, const char* temporary, const char* bytes,
                             std::size_t length) {
  struct stat status;
  // Only a regular file is cleared away; anything else under that name stays and makes the
  // exclusive open fail.
  if (fstatat(fd_, temporary, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
    unlinkat(fd_, temporary, 0);
  int fd = open_retrying(fd_, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!kept(fd >= 0)) return false;
  // A break while the file exists removes it.
  std::string shown = std::string(path_) + "/" + temporary;
  note_temporary_file(shown.c_str());
  // The bytes must reach the disk before the rename, or a crash could leave name pointing at
  // incomplete content.
  bool written = write_all(fd, bytes, length) && fsync(fd) == 0;
  if (!written) close_keeping_errno(fd);
  written = written && close(fd) == 0;
  written = written && renameat(fd_, temporary, fd_, name) == 0;
  if (!written) {
    // Kept before unlinkat, which could replace errno with its own.
    keep_error(errno);
    unlinkat(fd_, temporary, 0);
  }
  forget_temporary_file();
  return written;
}

bool Directory::remove_file(const char* name) { return kept(unlinkat(fd_, name, 0) == 0); }

bool Directory::sync() { return sync_open_directory(fd_); }

FileIdentity file_identity(const char* name) {
  struct stat status;
  // Any failure of stat, not just a missing file, gives exists false and zeros, so two such
  // identities compare equal.
  if (stat(name, &status) != 0) return {};
  auto nanoseconds = [](const timespec& time) {
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
  };
  return {true,
          static_cast<unsigned long long>(status.st_dev),
          static_cast<unsigned long long>(status.st_ino),
          static_cast<long long>(status.st_size),
          nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}
