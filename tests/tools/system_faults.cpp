// Preloaded into the program by the end-to-end tests of failures that no
// file a test can lay out gives: a disk that cannot read part of the memo
// file, a directory that cannot be synced, a close that fails, and another
// program that makes $.$ just before the program does; and a machine
// without a shared library the program loads. Each fault is off
// unless its variable is set:
//
//   FAULT_READ_FROM=N   the bytes of a file named Memoria.dat from offset N
//                       on cannot be read, as behind a bad block: a call
//                       that reaches past N returns the bytes before it, one
//                       that starts there fails with EIO (the end of the file
//                       still reads as the end)
//   FAULT_READ_CALLS    the calls that see the bad block, a comma-separated
//                       list of read, pread and copy_file_range; all of them
//                       when unset
//   FAULT_FSYNC_DIRECTORY=1   fsync of a directory fails with EIO; =EINVAL
//                       with EINVAL, as on file systems that refuse it
//   FAULT_CLOSE=NAME    close of a descriptor on a file named NAME fails
//                       with EIO (the descriptor is closed, as Linux does)
//   FAULT_MADE_FIRST=BYTES    just before the first exclusive create of a
//                       file named $.$, another program makes it, holding
//                       BYTES
//   FAULT_REWRITTEN_AFTER_READ=BYTES   just after the first read of a file
//                       named Memoria.dat that returns bytes, another program
//                       rewrites it in place (truncated, then BYTES written),
//                       as an editor saving does
//   FAULT_DLOPEN=NAME   dlopen of a library named NAME fails, and dlerror
//                       then says "NAME: cannot open shared object file:
//                       hidden by FAULT_DLOPEN"
//
// The calls themselves go straight to the kernel, and the loader's to the
// loader.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char MEMO_FILE[] = "Memoria.dat";
constexpr char TEMPORARY_FILE[] = "$.$";

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// Whether fd was opened on a file whose name is name.
bool names(int fd, const char* name) {
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = '\0';
  return std::strcmp(base_name(path), name) == 0;
}

bool call_sees_bad_block(const char* call) {
  const char* calls = std::getenv("FAULT_READ_CALLS");
  if (calls == nullptr) return true;
  const std::size_t length = std::strlen(call);
  for (const char* at = calls; *at != '\0';) {
    const char* comma = std::strchr(at, ',');
    const std::size_t word =
        comma == nullptr ? std::strlen(at) : static_cast<std::size_t>(comma - at);
    if (word == length && std::strncmp(at, call, length) == 0) return true;
    if (comma == nullptr) break;
    at = comma + 1;
  }
  return false;
}

// How many of count bytes at offset of fd the call may read: count when
// the bad block is not in the way, fewer when it lies within them, or -1
// when the call starts on it and must fail.
long long readable(const char* call, int fd, long long offset, std::size_t count) {
  const char* from = std::getenv("FAULT_READ_FROM");
  if (from == nullptr || !call_sees_bad_block(call) || !names(fd, MEMO_FILE)) {
    return static_cast<long long>(count);
  }
  const long long bad = std::atoll(from);
  if (offset + static_cast<long long>(count) <= bad) return static_cast<long long>(count);
  if (offset < bad) return bad - offset;
  struct stat status;
  if (fstat(fd, &status) == 0 && offset >= status.st_size) return static_cast<long long>(count);
  return -1;
}

ssize_t failed_with(int error) {
  errno = error;
  return -1;
}

}  // namespace

namespace {

void rewrite_after_first_read(int fd) {
  static bool rewritten = false;
  const char* bytes = std::getenv("FAULT_REWRITTEN_AFTER_READ");
  if (rewritten || bytes == nullptr || !names(fd, MEMO_FILE)) return;
  rewritten = true;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  int writer =
      static_cast<int>(syscall(SYS_openat, AT_FDCWD, link, O_WRONLY | O_TRUNC | O_CLOEXEC, 0));
  if (writer < 0) return;
  ssize_t ignored = syscall(SYS_write, writer, bytes, std::strlen(bytes));
  (void)ignored;
  syscall(SYS_close, writer);
}

}  // namespace

extern "C" ssize_t read(int fd, void* buffer, std::size_t count) {
  long long offset = syscall(SYS_lseek, fd, 0, SEEK_CUR);
  long long allowed =
      offset < 0 ? static_cast<long long>(count) : readable("read", fd, offset, count);
  if (allowed < 0) return failed_with(EIO);
  ssize_t got = syscall(SYS_read, fd, buffer, static_cast<std::size_t>(allowed));
  if (got > 0) rewrite_after_first_read(fd);
  return got;
}

extern "C" ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) {
  long long allowed = readable("pread", fd, offset, count);
  if (allowed < 0) return failed_with(EIO);
  return syscall(SYS_pread64, fd, buffer, static_cast<std::size_t>(allowed), offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, std::size_t count, off_t offset) {
  return pread(fd, buffer, count, offset);
}

extern "C" ssize_t copy_file_range(int in, off_t* in_offset, int out, off_t* out_offset,
                                   std::size_t count, unsigned int flags) {
  long long offset = in_offset != nullptr ? *in_offset : syscall(SYS_lseek, in, 0, SEEK_CUR);
  long long allowed = readable("copy_file_range", in, offset, count);
  if (allowed < 0) return failed_with(EIO);
  return syscall(SYS_copy_file_range, in, in_offset, out, out_offset,
                 static_cast<std::size_t>(allowed), flags);
}

extern "C" int fsync(int fd) {
  struct stat status;
  const char* directory_fault = std::getenv("FAULT_FSYNC_DIRECTORY");
  if (directory_fault != nullptr && fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
    return static_cast<int>(
        failed_with(std::strcmp(directory_fault, "EINVAL") == 0 ? EINVAL : EIO));
  }
  return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int close(int fd) {
  const char* name = std::getenv("FAULT_CLOSE");
  bool fail = name != nullptr && names(fd, name);
  int closed = static_cast<int>(syscall(SYS_close, fd));
  if (closed == 0 && fail) return static_cast<int>(failed_with(EIO));
  return closed;
}

namespace {

void make_first(const char* path, int flags) {
  static bool made = false;
  const char* bytes = std::getenv("FAULT_MADE_FIRST");
  if (made || bytes == nullptr || (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL) ||
      std::strcmp(base_name(path), TEMPORARY_FILE) != 0) {
    return;
  }
  made = true;
  int fd = static_cast<int>(
      syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  if (fd < 0) return;
  ssize_t ignored = syscall(SYS_write, fd, bytes, std::strlen(bytes));
  (void)ignored;
  syscall(SYS_close, fd);
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  make_first(path, flags);
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
  }
  return open(path, flags, mode);
}

namespace {

// What the next dlerror says after a hidden library, "" when nothing.
char hidden_error[512];

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void* dlopen(const char* file, int flags) {
  const char* hidden = std::getenv("FAULT_DLOPEN");
  if (hidden != nullptr && file != nullptr && std::strcmp(base_name(file), hidden) == 0) {
    std::snprintf(hidden_error, sizeof hidden_error,
                  "%s: cannot open shared object file: hidden by FAULT_DLOPEN", file);
    return nullptr;
  }
  static auto real = next<void* (*)(const char*, int)>("dlopen");
  hidden_error[0] = '\0';
  return real(file, flags);
}

extern "C" char* dlerror() {
  static char told[sizeof hidden_error];
  static auto real = next<char* (*)()>("dlerror");
  char* error = real();
  if (hidden_error[0] == '\0') return error;
  std::memcpy(told, hidden_error, sizeof told);
  hidden_error[0] = '\0';
  return told;
}
