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

LockResult take_run_lock(const char* name, const char* directory, unsigned long long device,
                         unsigned long long inode, int& lock) {
  // A lock this process holds would refuse it: let it go first.
  release_run_lock(lock);
  // Any user who can read a directory can lock it: the user's runtime
  // directory is the user's alone, and every run of the user finds it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  char user_runtime[64];
  struct stat status;
  if (runtime == nullptr || runtime[0] == '\0') {
    std::snprintf(user_runtime, sizeof user_runtime, "/run/user/%u", geteuid());
    runtime = stat(user_runtime, &status) == 0 && S_ISDIR(status.st_mode) ? user_runtime : nullptr;
  }
  int fd;
  if (runtime != nullptr) {
    char lock_name[PATH_MAX];
    std::snprintf(lock_name, sizeof lock_name, "%s/%s-%llx-%llx.lock", runtime, name, device,
                  inode);
    fd = open(lock_name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } else {
    fd = open_directory(directory);
  }
  if (!kept(fd >= 0)) return LockResult::failed;
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    keep_error(errno);
    close(fd);
    return last_error() == EWOULDBLOCK ? LockResult::held_elsewhere : LockResult::failed;
  }
  lock = fd;
  return LockResult::taken;
}

void release_run_lock(int& lock) {
  if (lock >= 0) close(lock);
  lock = -1;
}

namespace {

// Appends text to a path being built; false when it does not fit.
bool add_to_path(char* path, std::size_t size, const char* text) {
  std::size_t length = std::strlen(path);
  if (length + std::strlen(text) >= size) return keep_error(ENAMETOOLONG);
  std::strcpy(path + length, text);
  return true;
}

// ".." on a path with no link in it: its last directory dropped, as the
// descriptor climbed, unless there is none to drop.
bool climb_path(char* path, std::size_t size) {
  std::size_t length = std::strlen(path);
  if (std::strcmp(path, "/") == 0) return true;
  if (length == 0) return add_to_path(path, size, "../");
  std::size_t start = length - 1;  // the slash that ends the last name
  while (start > 0 && path[start - 1] != '/') --start;
  if (std::strcmp(path + start, "../") == 0) return add_to_path(path, size, "../");
  path[start] = '\0';
  return true;
}

// The name found: its directory is resolved.directory, its status status.
bool found(ResolvedName& resolved, const char* name, const struct stat& status) {
  std::strcpy(resolved.name, name);
  resolved.exists = true;
  resolved.is_directory = S_ISDIR(status.st_mode);
  resolved.device = status.st_dev;
  resolved.inode = status.st_ino;
  return add_to_path(resolved.path, sizeof resolved.path, name);
}

}  // namespace

bool resolve_name(const char* name, LinkJudge judge, ResolvedName& resolved) {
  resolved = {};
  resolved.directory = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (!kept(resolved.directory >= 0)) return false;
  // What is still to walk, from the directory reached so far.
  char pending[2 * PATH_MAX];
  if (std::snprintf(pending, sizeof pending, "%s", name) >= static_cast<int>(sizeof pending)) {
    return keep_error(ENAMETOOLONG);
  }
  std::size_t at = 0;
  int links = 0;
  bool by_link = false;  // the name walked last is a link's text
  for (;;) {
    if (pending[at] == '/') {
      int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (!kept(root >= 0)) return false;
      close(resolved.directory);
      resolved.directory = root;
      std::strcpy(resolved.path, "/");
      while (pending[at] == '/') ++at;
    }
    std::size_t length = std::strcspn(pending + at, "/");
    if (length >= sizeof resolved.name) return keep_error(ENAMETOOLONG);
    char component[sizeof resolved.name];
    std::memcpy(component, pending + at, length);
    component[length] = '\0';
    at += length;
    while (pending[at] == '/') ++at;
    const bool last = pending[at] == '\0';
    if (length == 0 || std::strcmp(component, ".") == 0) {
      if (!last) continue;
      // The directory reached is what the name leads to: "." in it.
      struct stat status;
      if (!kept(fstat(resolved.directory, &status) == 0)) return false;
      return found(resolved, ".", status);
    }
    // The name itself, a link not followed: what is judged is what is read.
    int fd = openat(resolved.directory, component, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && last) {
      std::strcpy(resolved.name, component);
      resolved.dangling = by_link;
      return add_to_path(resolved.path, sizeof resolved.path, component);
    }
    if (!kept(fd >= 0)) return false;
    struct stat status;
    if (fstat(fd, &status) != 0) {
      keep_error(errno);
      close(fd);
      return false;
    }
    if (S_ISLNK(status.st_mode)) {
      char target[PATH_MAX];
      ssize_t read = readlinkat(fd, "", target, sizeof target - 1);
      close(fd);
      if (!judge(status.st_uid)) {
        resolved.link_owner = status.st_uid;
        return keep_error(UNTRUSTED_LINK);
      }
      if (!kept(read >= 0)) return false;
      if (++links > 40) return keep_error(ELOOP);
      target[read] = '\0';
      // The link's text takes its place in what is still to walk.
      char rest[sizeof pending];
      std::snprintf(rest, sizeof rest, "%s%s%s", target, last ? "" : "/", pending + at);
      std::strcpy(pending, rest);
      at = 0;
      // What is left to walk is now all the last link's text.
      if (last) by_link = true;
      continue;
    }
    if (last) {
      close(fd);
      return found(resolved, component, status);
    }
    if (!S_ISDIR(status.st_mode)) {
      close(fd);
      return keep_error(ENOTDIR);
    }
    close(resolved.directory);
    resolved.directory = fd;
    const bool added = std::strcmp(component, "..") == 0
                           ? climb_path(resolved.path, sizeof resolved.path)
                           : add_to_path(resolved.path, sizeof resolved.path, component) &&
                                 add_to_path(resolved.path, sizeof resolved.path, "/");
    if (!added) return false;
  }
}

void release_name(ResolvedName& resolved) {
  if (resolved.directory >= 0) close(resolved.directory);
  resolved.directory = -1;
}

int open_resolved_file(const ResolvedName& resolved, int flags, unsigned mode) {
  int fd;
  do {
    fd = openat(resolved.directory, resolved.name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A link put in the file's place since it was resolved.
    keep_error(errno == ELOOP ? FILE_CHANGED : errno);
    return -1;
  }
  struct stat status;
  if (!resolved.exists) return fd;
  if (fstat(fd, &status) == 0 && status.st_dev == resolved.device &&
      status.st_ino == resolved.inode) {
    return fd;
  }
  close(fd);
  keep_error(FILE_CHANGED);
  return -1;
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
  bool synced = sync_open_directory(fd);
  close(fd);
  return synced;
}

bool sync_open_directory(int fd) {
  return kept(fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP);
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
