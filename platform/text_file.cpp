// DOS text streams over plain descriptors: one 64 KiB buffer per stream,
// read(2) and write(2) with EINTR and short writes handled, CR LF on disk.

#include "platform/text_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// XXH3 compiled in from the library's header: no shared library to load.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "platform/file_system.h"

namespace {

// A new file is written back in steps of this size while it grows.
constexpr long long WRITEBACK_STEP = 1024 * 1024;

int open_retrying(const char* name, int flags, mode_t mode = 0666) {
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// An open descriptor of a regular file, or -1 with the reason kept: a FIFO
// or a device is never read or written, so it is opened without waiting and
// refused before any read.
int checked_regular(int fd) {
  struct stat status;
  if (fd < 0) return -1;
  if (fstat(fd, &status) != 0)
    keep_error(errno);
  else if (S_ISREG(status.st_mode))
    return fd;
  else
    keep_error(S_ISDIR(status.st_mode) ? EISDIR : NOT_A_REGULAR_FILE);
  close(fd);
  return -1;
}

// How a stream opens its file: by name, or in the directory a resolved
// name found, never through a link.
struct Opener {
  const char* name;
  const ResolvedName* resolved;
  int extra_flags;  // by name: O_NOFOLLOW for a stream opened resolved
  // The file found, or (any) a file that has the name now.
  int open(int flags, mode_t mode = 0666, bool any = false) const {
    if (resolved == nullptr) {
      int fd = open_retrying(name, flags | extra_flags, mode);
      return fd >= 0 || keep_error(errno) ? fd : -1;
    }
    ResolvedName other = *resolved;
    if (any) other.exists = false;
    return open_resolved_file(other, flags, mode);
  }
};

// The descriptor for the file in mode, or -1 with the reason kept. created
// is set when appending makes the file.
int open_descriptor(const Opener& opener, char mode, bool& created) {
  int fd = -1;
  switch (mode) {
    case 'r': return checked_regular(opener.open(O_RDONLY | O_NONBLOCK));
    case 'a':
      fd = opener.open(O_WRONLY | O_APPEND | O_NONBLOCK);
      if (fd < 0 && last_error() == ENOENT) {
        fd = opener.open(O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666, true);
        // A link to a missing file: the file is made where it points.
        if (fd < 0 && last_error() == EEXIST)
          fd = opener.open(O_WRONLY | O_APPEND | O_CREAT, 0666, true);
        created = created || fd >= 0;
      }
      // A FIFO with no reader (or a socket) refuses a writer that does not
      // wait: it is no regular file either.
      if (fd < 0 && last_error() == ENXIO) keep_error(NOT_A_REGULAR_FILE);
      return checked_regular(fd);
    case 'n': return opener.open(O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    case 'w': return opener.open(O_WRONLY | O_CREAT | O_TRUNC);
    default: keep_error(EINVAL);
  }
  return fd;
}

int open_descriptor(const char* name, char mode, bool& created) {
  return open_descriptor(Opener{name, nullptr, 0}, mode, created);
}

bool lock_descriptor(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Syncs the directory that holds name (links followed), so that a file
// just made there stays after a power cut.
bool sync_directory_of(const char* name) {
  char path[PATH_MAX];
  if (realpath(name, path) == nullptr) return keep_error(errno);
  char* slash = std::strrchr(path, '/');
  if (slash == path)
    slash[1] = '\0';
  else
    *slash = '\0';
  return sync_directory(path);
}

struct Descriptor {
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

// A file's attribute names (each zero-terminated) or an attribute's value,
// through call(buffer, size) as flistxattr and fgetxattr take them, asked
// again when it grew since it was measured. False on failure, errno kept.
template <typename Call>
bool fetch(std::vector<char>& into, Call call) {
  ssize_t size;
  do {
    size = call(nullptr, 0);
    into.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
    if (size > 0) size = call(into.data(), into.size());
  } while (size < 0 && errno == ERANGE);
  if (size >= 0) into.resize(static_cast<std::size_t>(size));
  return size >= 0;
}

// None where the file system has none.
bool attribute_names(int fd, std::vector<std::string>& names) {
  std::vector<char> list;
  if (!fetch(list, [fd](char* to, std::size_t size) { return flistxattr(fd, to, size); })) {
    return errno == ENOTSUP;
  }
  for (std::size_t at = 0; at < list.size(); at += names.back().size() + 1) {
    names.emplace_back(list.data() + at);
  }
  return true;
}

bool attribute_value(int fd, const std::string& name, std::vector<char>& value) {
  return fetch(value, [fd, &name](char* to, std::size_t size) {
    return fgetxattr(fd, name.c_str(), to, size);
  });
}

// target gets every extended attribute of source and keeps none of its own
// (a default ACL of the directory gave it one, perhaps).
bool copy_attributes(int source, int target) {
  std::vector<std::string> names;
  std::vector<std::string> own_names;
  if (!attribute_names(source, names) || !attribute_names(target, own_names)) return false;
  std::vector<char> value;
  std::vector<char> own_value;
  for (const std::string& name : names) {
    if (!attribute_value(source, name, value)) {
      if (errno == ENODATA) continue;  // removed meanwhile
      return false;
    }
    // One the file has already (a security label) need not be set again.
    if (attribute_value(target, name, own_value) && own_value == value) continue;
    if (fsetxattr(target, name.c_str(), value.data(), value.size(), 0) != 0) return false;
  }
  for (const std::string& name : own_names) {
    if (std::find(names.begin(), names.end(), name) == names.end() &&
        fremovexattr(target, name.c_str()) != 0 && errno != ENODATA) {
      return false;
    }
  }
  return true;
}

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

}  // namespace

// The hash of the text a watched stream read.
struct TextHash {
  XXH3_state_t state;
};

namespace {

// hash gets the first length bytes of fd's file, read again; FILE_CHANGED
// when the file is shorter now.
bool hash_file_start(int fd, long long length, TextHash& hash) {
  std::vector<char> block(TextStream::BUFFER_SIZE);
  for (off_t offset = 0; offset < length;) {
    auto wanted = static_cast<std::size_t>(
        std::min<long long>(length - offset, static_cast<long long>(block.size())));
    ssize_t got = pread(fd, block.data(), wanted, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return keep_error(errno);
    if (got == 0) return keep_error(FILE_CHANGED);
    XXH3_64bits_update(&hash.state, block.data(), static_cast<std::size_t>(got));
    offset += got;
  }
  return true;
}

}  // namespace

// Keeps error as the stream's failure; later writes are dropped.
bool TextStream::fail(int error) {
  error_ = error;
  return keep_error(error);
}

// Reading: where the next byte c lies in the buffer from start_ on, else filled_.
std::size_t TextStream::next_byte(char c) const {
  const void* found = std::memchr(buffer_ + start_, c, filled_ - start_);
  return found == nullptr ? filled_
                          : static_cast<std::size_t>(static_cast<const char*>(found) - buffer_);
}

// For next_line_in_place: the next NUL from start_ on.
void TextStream::find_next_nul() { nul_ = next_byte('\0'); }

// Reading: the 0x1A and the NUL from start_ on. Nothing before start_ holds
// a 0x1A, as reading never passes one.
void TextStream::search_block() {
  stop_ = next_byte(TEXT_END_BYTE);
  find_next_nul();
  searched_ = true;
}

// Reading: the next block of the file; false at the end or on an error.
bool TextStream::refill() {
  block_offset_ += static_cast<long long>(filled_);
  start_ = filled_ = stop_ = 0;
  if (at_end_) return false;
  ssize_t got;
  do {
    got = ::read(fd_, buffer_, BUFFER_SIZE);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    at_end_ = true;
    if (got < 0) fail(errno);
    return false;
  }
  filled_ = static_cast<std::size_t>(got);
  // Searched once per block, and only when a line not of the usual shape
  // needs it or the text is hashed.
  stop_ = filled_;
  searched_ = false;
  // Nothing from a 0x1A on is ever read, so it is none of the text.
  if (hashing_ && block_offset_ == hashed_) {
    search_block();
    XXH3_64bits_update(&hash_->state, buffer_, stop_);
    hashed_ += static_cast<long long>(stop_);
  }
  return true;
}

// A file written from its start (the temporary file) is synced before it
// takes the memo file's place. Having the kernel write back each step as
// it is flushed lets the disk work while the rest is made, so the closing
// fsync waits for the last step alone. Only a hint: failures are ignored.
void TextStream::start_writeback() {
  long long pending = written_ - written_back_;
  if (pending < WRITEBACK_STEP) return;
  sync_file_range(fd_, static_cast<off_t>(written_back_), static_cast<off_t>(pending),
                  SYNC_FILE_RANGE_WRITE);
  written_back_ = written_;
}

bool TextStream::write_buffer() {
  if (error_ != 0) return keep_error(error_);
  std::size_t pending = filled_;
  filled_ = 0;
  if (!write_all(fd_, buffer_, pending)) return fail(errno);
  written_ += static_cast<long long>(pending);
  if (mode_ != 'a') start_writeback();
  return true;
}

bool TextStream::put(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (filled_ == BUFFER_SIZE && !write_buffer()) return false;
    std::size_t room = BUFFER_SIZE - filled_;
    std::size_t part = length < room ? length : room;
    std::memcpy(buffer_ + filled_, bytes, part);
    filled_ += part;
    bytes += part;
    length -= part;
  }
  return true;
}

// Reading, byte by byte where it must: a line across the buffer's end, a
// lone CR, 0x1A, a control byte, a line longer than room.
[[gnu::noinline]] int16_t TextStream::read_line_in_pieces(char* buffer, std::size_t room) {
  std::size_t count = 0;
  while (count < room) {
    if (start_ == filled_ && !refill()) break;
    const char* bytes = buffer_ + start_;
    const std::size_t readable = filled_ - start_;
    std::size_t available = readable < room - count ? readable : room - count;
    std::size_t plain = 0;
    while (plain < available && bytes[plain] != '\n' && bytes[plain] != '\r' &&
           bytes[plain] != TEXT_END_BYTE) {
      ++plain;
    }
    std::memcpy(buffer + count, bytes, plain);
    count += plain;
    start_ += plain;
    if (plain == available) continue;

    // Reading stays at a 0x1A: nothing behind it is ever read.
    char found = bytes[plain];
    if (found == TEXT_END_BYTE) break;
    ++start_;
    // A CR: a line end only when an LF follows, maybe in the next block.
    if (found == '\r' && (start_ < filled_ || refill()) && buffer_[start_] == '\n') {
      ++start_;
      found = '\n';
      line_end_ = 1;
    }
    buffer[count++] = found;
    if (found == '\n') {
      ++line_end_;
      break;
    }
  }
  buffer[count] = '\0';
  // A NUL read here is behind: next_line_in_place looks from start_ on.
  if (searched_ && nul_ < start_) find_next_nul();
  return static_cast<int16_t>(count);
}

// Closes the descriptor without reporting; the stream can open again.
void TextStream::release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  at_end_ = mended_ = created_ = watching_ = hashing_ = false;
  start_ = filled_ = stop_ = 0;
  block_offset_ = line_offset_ = written_ = written_back_ = 0;
}

// Appending, under the lock: makes the descriptor name the file that the
// stream's name names now, reopening and relocking after a rename.
bool TextStream::lock_current_file(int wait_ms) {
  for (;;) {
    // A lock held elsewhere leaves the stream as it is, for a later record.
    if (!lock_within(fd_, wait_ms)) return last_error() == LOCK_HELD ? false : fail(last_error());
    struct stat opened;
    if (fstat(fd_, &opened) != 0) return fail(errno);
    struct stat named;
    if (stat(name_, &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      return true;
    }
    ::close(fd_);
    mended_ = false;
    fd_ = open_descriptor(Opener{name_, nullptr, follow_ ? 0 : O_NOFOLLOW}, 'a', created_);
    if (fd_ < 0) return fail(last_error());
  }
}

// Appending, under the lock, once per file: finds the text's end, its
// first 0x1A. When nothing but 0x1A bytes follow it they are cut away
// (every reader stops there anyway), to be put back if the record fails;
// when more follows, the record goes in before the 0x1A, through a
// replacement of the file (insert_at_), and the rest is kept, each record
// again. The end of the last line goes in the buffer, to go out with the
// record, so that the record is read as a line of its own.
bool TextStream::mend_text_end() {
  if (!write_buffer()) return false;
  insert_at_ = -1;
  cut_length_ = 0;
  struct stat status;
  if (fstat(fd_, &status) != 0) return fail(errno);
  // The appending descriptor cannot read: look through one of our own.
  Descriptor reader(open_retrying(name_, O_RDONLY | (follow_ ? 0 : O_NOFOLLOW)));
  struct stat read_status;
  if (reader.fd < 0 && errno == EACCES) return true;  // write-only file
  if (reader.fd < 0 || fstat(reader.fd, &read_status) != 0) return fail(errno);
  if (read_status.st_dev != status.st_dev || read_status.st_ino != status.st_ino) {
    return true;  // renamed by a run that does not lock: mend next time
  }
  off_t size = status.st_size;
  off_t offset = 0;
  off_t text_end = -1;
  char last = '\n';
  while (offset < size) {
    ssize_t got = pread(reader.fd, buffer_, BUFFER_SIZE, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(errno);
    if (got == 0) {
      size = offset;
      break;
    }
    auto count = static_cast<std::size_t>(got);
    std::size_t from = 0;
    if (text_end < 0) {
      const char* end = static_cast<const char*>(std::memchr(buffer_, TEXT_END_BYTE, count));
      if (end == nullptr) {
        last = buffer_[got - 1];
        offset += got;
        continue;
      }
      text_end = offset + (end - buffer_);
      if (end != buffer_) last = end[-1];
      from = static_cast<std::size_t>(end - buffer_);
    }
    // After the text's end: is there more than 0x1A bytes?
    while (from < count && buffer_[from] == TEXT_END_BYTE) ++from;
    if (from < count) {
      insert_at_ = text_end;
      break;
    }
    offset += got;
  }
  if (text_end >= 0 && insert_at_ < 0) {
    if (ftruncate(fd_, text_end) != 0) return fail(errno);
    cut_length_ = size - text_end;
    size = text_end;
  }
  const char* ending = last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
  filled_ = 0;
  if ((insert_at_ >= 0 ? insert_at_ : size) > 0) put(ending, std::strlen(ending));
  mended_ = insert_at_ < 0;
  return true;
}

// Appending, under the lock: what is buffered goes out in one write and
// is synced. A file left with part of it is cut back to its length before,
// and gets back the 0x1A bytes its mending cut away.
bool TextStream::write_record() {
  struct stat status;
  if (fstat(fd_, &status) != 0) return fail(errno);
  if (write_buffer() && fdatasync(fd_) == 0 && (!created_ || sync_directory_of(name_))) {
    created_ = false;
    cut_length_ = 0;
    return true;
  }
  int error = error_ != 0 ? error_ : errno;
  filled_ = 0;
  mended_ = false;
  if (ftruncate(fd_, status.st_size) != 0) return fail(error);
  for (; cut_length_ > 0; --cut_length_) {
    if (!write_all(fd_, &TEXT_END_BYTE, 1)) return fail(error);
  }
  // The file is whole again: a later record may still go in.
  error_ = 0;
  return keep_error(error);
}

// Appending, under the lock, to a file whose text ends at a 0x1A with more
// after it: a copy made beside it holds the text, the end of its last line
// (buffered by the mending), the record, then the 0x1A and what follows as
// they are, and takes the file's place as the daily check's copy does. On
// failure the file is as it was and no copy is left.
bool TextStream::insert_record(const char* text, std::size_t length) {
  char ending[2];
  std::size_t ending_length = filled_;
  std::memcpy(ending, buffer_, ending_length);
  filled_ = 0;
  mended_ = false;
  if (replacement_ == nullptr) return keep_error(EINVAL);
  TextStream reader;
  TextStream copy;
  struct stat status;
  struct stat read_status;
  if (fstat(fd_, &status) != 0) return keep_error(errno);
  if (status.st_nlink > 1) return keep_error(HAS_OTHER_LINKS);
  if (!reader.open_file(name_, 'r') || fstat(reader.fd_, &read_status) != 0) return false;
  if (read_status.st_dev != status.st_dev || read_status.st_ino != status.st_ino)
    return keep_error(FILE_CHANGED);
  if (!copy.open_file(replacement_, 'n')) return false;
  note_temporary_file(replacement_);
  bool made = reader.copy_bytes_to(0, insert_at_, copy) && copy.put(ending, ending_length) &&
              copy.write_text(text, length) &&
              reader.copy_bytes_to(insert_at_, read_status.st_size, copy) &&
              reader.copy_attributes_to(copy) && copy.sync();
  int error = last_error();
  if (!copy.close_file() && made) {
    made = false;
    error = last_error();
  }
  if (made && reader.names_file(name_) && rename_file(replacement_, name_)) {
    forget_temporary_file();
    // The record is there once the directory holds the new file.
    return sync_directory_of(name_);
  }
  if (made) error = last_error();
  remove_temporary_file();
  return keep_error(error);
}

TextStream::~TextStream() {
  if (fd_ >= 0 && mode_ != 'r' && error_ == 0) write_all(fd_, buffer_, filled_);
  release();
  delete hash_;
}

bool TextStream::open_file(const char* name, char mode) {
  close_file();
  release();
  error_ = 0;
  name_ = name;
  mode_ = mode;
  follow_ = true;
  fd_ = open_descriptor(name, mode, created_);
  return fd_ >= 0;
}

bool TextStream::open_resolved(const ResolvedName& name, char mode) {
  close_file();
  release();
  error_ = 0;
  name_ = name.path;
  mode_ = mode;
  follow_ = false;
  fd_ = open_descriptor(Opener{name_, &name, 0}, mode, created_);
  return fd_ >= 0;
}

bool TextStream::kept_end(long long& end) {
  end = offset();
  struct stat status;
  if (fstat(fd_, &status) != 0) return keep_error(errno);
  for (long long at = end; at < status.st_size;) {
    ssize_t got = pread(fd_, buffer_, BUFFER_SIZE, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return keep_error(errno);
    if (got == 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer_[i] != TEXT_END_BYTE) {
        end = status.st_size;
        return true;
      }
    }
    at += got;
  }
  return true;
}

int16_t TextStream::read_line(char* buffer, int16_t size) {
  buffer[0] = '\0';
  if (fd_ < 0 || mode_ != 'r') return 0;
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  std::size_t text;
  bool holds_nul;
  if (const char* line = next_line_in_place(room, text, holds_nul)) {
    std::memcpy(buffer, line, text);
    buffer[text] = '\n';
    buffer[text + 1] = '\0';
    return static_cast<int16_t>(text + 1);
  }
  line_offset_ = offset();
  line_end_ = 0;
  return read_line_in_pieces(buffer, room);
}

bool TextStream::write_text(const char* text, std::size_t length) {
  if (fd_ < 0 || mode_ == 'r') return keep_error(EBADF);
  if (error_ != 0) return keep_error(error_);
  while (length > 0) {
    const void* line_end = std::memchr(text, '\n', length);
    std::size_t plain = line_end == nullptr
                            ? length
                            : static_cast<std::size_t>(static_cast<const char*>(line_end) - text);
    if (!put(text, plain)) return false;
    if (plain == length) break;
    if (!put("\r\n", 2)) return false;
    text += plain + 1;
    length -= plain + 1;
  }
  return true;
}

bool TextStream::append_record(const char* text, std::size_t length, int wait_ms) {
  if (fd_ < 0 || mode_ != 'a') return keep_error(EBADF);
  if (error_ != 0) return keep_error(error_);
  if (!lock_current_file(wait_ms)) return false;
  if (!mended_ && !mend_text_end()) {
    lock_descriptor(fd_, LOCK_UN);
    return false;
  }
  bool written =
      insert_at_ >= 0 ? insert_record(text, length) : write_text(text, length) && write_record();
  lock_descriptor(fd_, LOCK_UN);
  return written;
}

bool TextStream::flush() {
  if (fd_ < 0 || mode_ == 'r') return keep_error(EBADF);
  return write_buffer();
}

bool TextStream::sync() { return flush() && (fsync(fd_) == 0 || keep_error(errno)); }

bool TextStream::close_file() {
  if (fd_ < 0) return true;
  // A failed flush has kept its reason.
  bool closed = mode_ == 'r' || write_buffer();
  if (::close(fd_) != 0 && closed) closed = keep_error(errno);
  fd_ = -1;
  release();
  return closed;
}

bool TextStream::lock(int wait_ms) {
  if (fd_ < 0) return keep_error(EBADF);
  if (!lock_within(fd_, wait_ms)) return false;
  if (error_ != 0) return true;
  if (watching_ && !holds_what_was_read()) return false;
  // An appender may have cut a 0x1A away and written behind it.
  long long resume = offset();
  if (lseek(fd_, static_cast<off_t>(resume), SEEK_SET) < 0) return fail(errno);
  block_offset_ = resume;
  start_ = filled_ = stop_ = 0;
  at_end_ = false;
  return true;
}

bool TextStream::copy_attributes_to(TextStream& target) {
  struct stat status;
  struct stat own;
  if (fstat(fd_, &status) != 0 || fstat(target.fd_, &own) != 0) return keep_error(errno);
  if ((status.st_uid != own.st_uid || status.st_gid != own.st_gid) &&
      fchown(target.fd_, status.st_uid, status.st_gid) != 0) {
    return keep_error(errno == EPERM ? OWNER_NOT_KEPT : errno);
  }
  // The mode last: it may have lost bits to the owner's change, and it
  // sets the ACL's mask as the source has it.
  if (!copy_attributes(fd_, target.fd_) || fchmod(target.fd_, status.st_mode & 07777) != 0) {
    return keep_error(errno);
  }
  return true;
}

bool TextStream::copy_bytes_to(long long from, long long to, TextStream& target) {
  if (target.fd_ < 0 || target.mode_ == 'r') return keep_error(EBADF);
  if (!target.write_buffer()) return false;
  auto offset = static_cast<off_t>(from);
  bool in_kernel = true;
  while (offset < to) {
    // A step at a time, so that the disk writes each back while the next
    // is copied.
    auto count =
        static_cast<std::size_t>(to - offset < WRITEBACK_STEP ? to - offset : WRITEBACK_STEP);
    ssize_t copied;
    if (in_kernel) {
      copied = copy_file_range(fd_, &offset, target.fd_, nullptr, count, 0);
      if (copied < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                         errno == EOPNOTSUPP || errno == EBADF)) {
        in_kernel = false;
        continue;
      }
    } else {
      copied = pread(fd_, target.buffer_, count < BUFFER_SIZE ? count : BUFFER_SIZE, offset);
      if (copied > 0 && !write_all(target.fd_, target.buffer_, static_cast<std::size_t>(copied))) {
        return target.fail(errno);
      }
      if (copied > 0) offset += copied;
    }
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0) return target.fail(errno);
    // The file is shorter than its text was: a copy cut short is no copy.
    if (copied == 0) return target.fail(FILE_CHANGED);
    target.written_ += copied;
    if (target.mode_ != 'a') target.start_writeback();
  }
  return true;
}

bool TextStream::names_file(const char* name) const {
  struct stat opened;
  struct stat named;
  if (fstat(fd_, &opened) != 0) return keep_error(errno);
  if (stat(name, &named) != 0) return keep_error(errno == ENOENT ? FILE_CHANGED : errno);
  return (opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) ||
         keep_error(FILE_CHANGED);
}

bool TextStream::identity(unsigned long long& device, unsigned long long& inode) const {
  struct stat status;
  if (fstat(fd_, &status) != 0) return keep_error(errno);
  device = status.st_dev;
  inode = status.st_ino;
  return true;
}

bool TextStream::has_other_links() const {
  struct stat status;
  if (fstat(fd_, &status) != 0 || status.st_nlink <= 1) return false;
  keep_error(HAS_OTHER_LINKS);
  return true;
}

bool TextStream::modified(UtcTime& time) const {
  struct stat status;
  std::tm utc{};
  if (fstat(fd_, &status) != 0 || gmtime_r(&status.st_mtime, &utc) == nullptr) {
    return keep_error(errno);
  }
  time = {static_cast<int16_t>(utc.tm_year + 1900), static_cast<int16_t>(utc.tm_mon + 1),
          static_cast<int16_t>(utc.tm_mday),        static_cast<int16_t>(utc.tm_hour),
          static_cast<int16_t>(utc.tm_min),         static_cast<int16_t>(utc.tm_sec)};
  return true;
}

void TextStream::watch_status() {
  struct stat status;
  hashing_ = false;
  hashed_ = 0;
  watching_ = fstat(fd_, &status) == 0;
  opened_size_ = status.st_size;
  opened_modified_ = nanoseconds(status.st_mtim);
  opened_changed_ = nanoseconds(status.st_ctim);
}

void TextStream::watch_for_changes() {
  watch_status();
  if (hash_ == nullptr) hash_ = new TextHash;
  hashing_ = watching_ && XXH3_64bits_reset(&hash_->state) == XXH_OK;
  watching_ = hashing_;
}

bool TextStream::unchanged_since_open() const {
  struct stat status;
  if (fstat(fd_, &status) != 0) return keep_error(errno);
  return (status.st_size == opened_size_ && nanoseconds(status.st_mtim) == opened_modified_ &&
          nanoseconds(status.st_ctim) == opened_changed_) ||
         keep_error(FILE_CHANGED);
}

bool TextStream::hash_what_was_read() {
  if (!watching_) return keep_error(EBADF);
  if (hashing_) return true;
  if (hash_ == nullptr) hash_ = new TextHash;
  if (XXH3_64bits_reset(&hash_->state) != XXH_OK) return keep_error(EINVAL);
  // Reading never passes a 0x1A: the blocks before the buffer hold none.
  // Unchanged before and after they are read again, they are what was read.
  if (!unchanged_since_open() || !hash_file_start(fd_, block_offset_, *hash_) ||
      !unchanged_since_open()) {
    return false;
  }
  if (!searched_) search_block();
  XXH3_64bits_update(&hash_->state, buffer_, stop_);
  hashed_ = block_offset_ + static_cast<long long>(stop_);
  hashing_ = true;
  return true;
}

bool TextStream::read_again() {
  if (fd_ < 0 || mode_ != 'r') return keep_error(EBADF);
  if (lseek(fd_, 0, SEEK_SET) < 0) return fail(errno);
  block_offset_ = line_offset_ = 0;
  start_ = filled_ = stop_ = nul_ = 0;
  at_end_ = false;
  line_end_ = 0;
  watch_for_changes();
  return watching_ || keep_error(errno);
}

bool TextStream::holds_what_was_read() {
  if (!watching_) return keep_error(EBADF);
  // Untouched since the open, as nearly always.
  if (unchanged_since_open()) return true;
  if (last_error() != FILE_CHANGED) return false;
  // With no hash, any change may have been one of the text read.
  if (!hashing_) return false;
  struct stat status;
  if (fstat(fd_, &status) != 0) return keep_error(errno);
  if (status.st_size < hashed_) return keep_error(FILE_CHANGED);
  // Appended to, or written over: the text read must still be its start.
  TextHash now;
  if (XXH3_64bits_reset(&now.state) != XXH_OK) return keep_error(EINVAL);
  if (!hash_file_start(fd_, hashed_, now)) return false;
  return XXH3_64bits_digest(&now.state) == XXH3_64bits_digest(&hash_->state) ||
         keep_error(FILE_CHANGED);
}
