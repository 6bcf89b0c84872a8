// Preloaded into the program by the end-to-end tests that check the order
// of its disk commits: each fsync, fdatasync and rename is logged, with the
// paths it concerns, to the file named by SYSCALL_LOG, then done.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void log_line(const char* call, const char* first, const char* second) {
  const char* log = std::getenv("SYSCALL_LOG");
  if (log == nullptr) return;
  char line[3 * 4096 + 16];
  int length = std::snprintf(line, sizeof line, "%s %s%s%s\n", call, first,
                             second[0] != '\0' ? " " : "", second);
  if (length <= 0) return;
  int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd < 0) return;
  ssize_t ignored = syscall(SYS_write, fd, line, static_cast<std::size_t>(length));
  (void)ignored;
  syscall(SYS_close, fd);
}

// The path a descriptor was opened on.
void log_descriptor(const char* call, int fd) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  path[length < 0 ? 0 : length] = '\0';
  log_line(call, path, "");
}

}  // namespace

extern "C" int fsync(int fd) {
  log_descriptor("fsync", fd);
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int fdatasync(int fd) {
  log_descriptor("fdatasync", fd);
  return static_cast<int>(syscall(SYS_fdatasync, fd));
}

extern "C" int rename(const char* from, const char* to) {
  log_line("rename", from, to);
  return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
