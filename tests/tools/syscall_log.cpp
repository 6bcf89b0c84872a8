// Preloaded into the program by the end-to-end tests that check the order
// of its disk commits: each fsync, fdatasync, rename and renameat is logged, with the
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

// A name relative to a directory descriptor, as a path.
static void descriptor_path(int fd, const char* name, char* path, std::size_t size) {
  if (name[0] == '/' || fd == AT_FDCWD) {
    std::snprintf(path, size, "%s", name);
    return;
  }
  char link[64];
  char directory[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, directory, sizeof directory - 1);
  directory[length < 0 ? 0 : length] = '\0';
  std::snprintf(path, size, "%s/%s", directory, name);
}

extern "C" int renameat(int from_directory, const char* from, int to_directory, const char* to) {
  char from_path[4096 + 256];
  char to_path[4096 + 256];
  descriptor_path(from_directory, from, from_path, sizeof from_path);
  descriptor_path(to_directory, to, to_path, sizeof to_path);
  log_line("rename", from_path, to_path);
  return static_cast<int>(syscall(SYS_renameat, from_directory, from, to_directory, to));
}
