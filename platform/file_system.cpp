// The daily-check lock, rename, directory sync and failure reasons.

#include "platform/file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/platform_error.h"

namespace {

int kept_error = 0;
int daily_check_lock = -1;  // open for the rest of the program once taken

int open_current_directory() {
  return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

bool same_file(int fd, const char* name) {
  struct stat opened;
  struct stat named;
  return fstat(fd, &opened) == 0 && stat(name, &named) == 0 &&
         opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

void keep_error(int error) { kept_error = error; }

bool lock_daily_check() {
  if (daily_check_lock >= 0) {
    if (same_file(daily_check_lock, ".")) return true;
    close(daily_check_lock);
    daily_check_lock = -1;
  }
  int fd = open_current_directory();
  if (fd < 0) {
    // Nowhere to hold a lock: the check goes on without one.
    keep_error(errno);
    return true;
  }
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int error = errno;
    close(fd);
    keep_error(error);
    return error != EWOULDBLOCK;
  }
  daily_check_lock = fd;
  return true;
}

bool rename_file(const char* from, const char* to) {
  if (rename(from, to) != 0) {
    keep_error(errno);
    return false;
  }
  return true;
}

bool file_is_writable(const char* name) {
  if (faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) {
    keep_error(errno);
    return false;
  }
  return true;
}

bool change_directory(const char* directory) {
  if (chdir(directory) != 0) {
    keep_error(errno);
    return false;
  }
  return true;
}

bool sync_directory() {
  int fd = open_current_directory();
  if (fd < 0) {
    keep_error(errno);
    return false;
  }
  bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ||
                errno == EOPNOTSUPP;
  if (!synced) keep_error(errno);
  close(fd);
  return synced;
}

const char* last_error_reason() {
  static char reason[256];
  return locale_text_to_cp437(std::strerror(kept_error), reason,
                              sizeof reason);
}
