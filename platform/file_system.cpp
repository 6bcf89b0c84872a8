#include "platform/file_system.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int kept_error = 0;
int daily_check_lock = -1;  // open while the lock is held

// The temporary file, for a signal handler: the path is written only while
// temporary_named is 0.
char temporary_path[PATH_MAX];
volatile sig_atomic_t temporary_named = 0;

int open_directory(const char* directory) {
  return open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Keeps errno when done is false.
bool kept(bool done) { return done || keep_error(errno); }

}  // namespace

bool keep_error(int error) {
  kept_error = error;
  return false;
}

void protect_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: fd itself, as those below it are open.
    int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  std::signal(SIGXFSZ, SIG_IGN);
}

LockResult lock_daily_check(const char* directory) {
  // A lock this process holds would refuse it: let it go first.
  if (daily_check_lock >= 0) close(daily_check_lock);
  daily_check_lock = -1;
  int fd = open_directory(directory);
  if (!kept(fd >= 0)) return LockResult::failed;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    keep_error(errno);
    close(fd);
    return last_error() == EWOULDBLOCK ? LockResult::held_elsewhere : LockResult::failed;
  }
  daily_check_lock = fd;
  return LockResult::taken;
}

bool follow_links(const char* name, char* target, std::size_t size) {
  struct stat status;
  if (!kept(lstat(name, &status) == 0)) return false;
  char path[PATH_MAX];
  const char* found = name;
  if (S_ISLNK(status.st_mode)) {
    if (!kept(realpath(name, path) != nullptr)) return false;
    found = path;
  }
  if (std::strlen(found) >= size) return keep_error(ENAMETOOLONG);
  std::strcpy(target, found);
  return true;
}

bool name_status(const char* name, NameStatus& status) {
  struct stat named;
  if (!kept(lstat(name, &named) == 0)) return false;
  status = {S_ISLNK(named.st_mode), named.st_uid, named.st_dev, named.st_ino};
  return true;
}

unsigned running_user() { return geteuid(); }

void user_name(unsigned user, char* name, std::size_t size) {
  passwd entry;
  passwd* found = nullptr;
  char strings[1024];
  if (getpwuid_r(user, &entry, strings, sizeof strings, &found) == 0 && found != nullptr)
    std::snprintf(name, size, "%s", found->pw_name);
  else
    std::snprintf(name, size, "%u", user);
}

bool lock_within(int fd, int wait_ms) {
  // A short step: the lock of an append is held for a moment only.
  constexpr int STEP_MS = 20;
  for (int waited = 0;; waited += STEP_MS) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return keep_error(errno);
    if (waited >= wait_ms) return keep_error(LOCK_HELD);
    timespec step = {0, STEP_MS * 1000000L};
    while (nanosleep(&step, &step) != 0 && errno == EINTR) {
    }
  }
}

bool remove_leftover(const char* name) {
  struct stat status;
  if (lstat(name, &status) != 0) return errno == ENOENT || keep_error(errno);
  if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
    return keep_error(S_ISDIR(status.st_mode) ? EISDIR : NOT_A_REGULAR_FILE);
  }
  return kept(unlink(name) == 0 || errno == ENOENT);
}

void note_temporary_file(const char* name) {
  temporary_named = 0;
  std::snprintf(temporary_path, sizeof temporary_path, "%s", name);
  temporary_named = 1;
}

void forget_temporary_file() { temporary_named = 0; }

void remove_temporary_file() {
  if (temporary_named) unlink(temporary_path);
  temporary_named = 0;
}

bool rename_file(const char* from, const char* to) { return kept(rename(from, to) == 0); }

bool file_is_writable(const char* name) {
  return kept(faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) == 0);
}

bool change_directory(const char* directory) { return kept(chdir(directory) == 0); }

bool sync_directory(const char* directory) {
  int fd = open_directory(directory);
  if (!kept(fd >= 0)) return false;
  bool synced = kept(fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP);
  close(fd);
  return synced;
}

int last_error() { return kept_error; }

bool write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}
