// DOS text streams over plain descriptors: one 64 KiB buffer per stream,
// read(2) and write(2) with EINTR and short writes handled, CR LF on disk.

#include "platform/text_file.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform_error.h"
#include "platform/short_bytes.h"
#include "platform/write_all.h"

namespace {

constexpr char END_OF_TEXT = 0x1A;
// A new file is written back in steps of this size while it grows.
constexpr long long WRITEBACK_STEP = 1024 * 1024;

bool is_line_byte(char c) {
  return c == '\n' || c == '\r' || c == END_OF_TEXT;
}

// How many bytes from the start, at most length, are neither LF, CR nor
// 0x1A.
std::size_t plain_length(const char* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length && !is_line_byte(bytes[i])) ++i;
  return i;
}

int open_flags(char mode) {
  switch (mode) {
    case 'r': return O_RDONLY;
    case 'w': return O_WRONLY | O_CREAT | O_TRUNC;
    case 'a': return O_WRONLY | O_APPEND | O_CREAT;
    default: return -1;
  }
}

int open_descriptor(const char* name, char mode) {
  int flags = open_flags(mode);
  if (flags < 0) {
    errno = EINVAL;
    return -1;
  }
  int fd;
  do {
    fd = open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool lock_descriptor(int fd, int operation) {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool is_writing(char mode) { return mode == 'w' || mode == 'a'; }

struct Descriptor {
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int fd;
};

}  // namespace

struct TextStreamIo {
  // Keeps errno as the stream's failure; later writes are dropped.
  static bool fail(TextStream& stream, int error) {
    stream.failed_ = true;
    stream.error_ = error;
    keep_error(error);
    return false;
  }

  static bool reject(int error) {
    keep_error(error);
    return false;
  }

  // Reading: the next block of the file; false at the end or on an error.
  static bool refill(TextStream& stream) {
    stream.block_offset_ += static_cast<long long>(stream.filled_);
    stream.start_ = 0;
    stream.filled_ = 0;
    if (stream.at_end_) return false;
    ssize_t got;
    do {
      got = read(stream.fd_, stream.buffer_, TextStream::BUFFER_SIZE);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      stream.at_end_ = true;
      if (got < 0) fail(stream, errno);
      return false;
    }
    stream.filled_ = static_cast<std::size_t>(got);
    return true;
  }

  static bool flush(TextStream& stream) {
    if (stream.failed_) return reject(stream.error_);
    std::size_t pending = stream.filled_;
    stream.filled_ = 0;
    if (!write_all(stream.fd_, stream.buffer_, pending)) {
      return fail(stream, errno);
    }
    stream.written_ += static_cast<long long>(pending);
    if (stream.mode_ == 'w') start_writeback(stream);
    return true;
  }

  // A file written from its start (the temporary file) is synced before it
  // takes the memo file's place. Having the kernel write back each step as
  // it is flushed lets the disk work while the rest is made, so the closing
  // fsync waits for the last step alone. Only a hint: failures are ignored.
  static void start_writeback(TextStream& stream) {
    long long pending = stream.written_ - stream.written_back_;
    if (pending < WRITEBACK_STEP) return;
    sync_file_range(stream.fd_, static_cast<off_t>(stream.written_back_),
                    static_cast<off_t>(pending), SYNC_FILE_RANGE_WRITE);
    stream.written_back_ = stream.written_;
  }

  static bool put(TextStream& stream, const char* bytes, std::size_t length) {
    if (length <= TextStream::BUFFER_SIZE - stream.filled_) {  // a line fits
      copy_short(stream.buffer_ + stream.filled_, bytes, length);
      stream.filled_ += length;
      return true;
    }
    while (length > 0) {
      if (stream.filled_ == TextStream::BUFFER_SIZE && !flush(stream)) {
        return false;
      }
      std::size_t room = TextStream::BUFFER_SIZE - stream.filled_;
      std::size_t part = length < room ? length : room;
      std::memcpy(stream.buffer_ + stream.filled_, bytes, part);
      stream.filled_ += part;
      bytes += part;
      length -= part;
    }
    return true;
  }

  // Reading, byte by byte where it must: a line across the buffer's end, a
  // lone CR, 0x1A, a control byte, a line longer than room.
  [[gnu::noinline]] static int16_t read_line_in_pieces(TextStream& stream, char* buffer,
                                                       std::size_t room) {
    std::size_t count = 0;
    while (count < room) {
      if (stream.start_ == stream.filled_ && !TextStreamIo::refill(stream)) {
        break;
      }
      const char* bytes = stream.buffer_ + stream.start_;
      const std::size_t readable = stream.filled_ - stream.start_;
      std::size_t available = readable < room - count ? readable : room - count;
      std::size_t plain = plain_length(bytes, available);
      copy_short(buffer + count, bytes, plain);
      count += plain;
      stream.start_ += plain;
      if (plain == available) continue;

      char found = bytes[plain];
      ++stream.start_;
      if (found == '\n') {
        buffer[count++] = '\n';
        break;
      }
      if (found == END_OF_TEXT) {
        // Nothing behind it is ever read.
        stream.text_end_ = stream.block_offset_ + static_cast<long long>(stream.start_) - 1;
        stream.at_end_ = true;
        stream.start_ = stream.filled_;
        break;
      }
      // A CR: a line end only when an LF follows, maybe in the next block.
      if (stream.start_ == stream.filled_ && !TextStreamIo::refill(stream)) {
        buffer[count++] = '\r';
        break;
      }
      if (stream.buffer_[stream.start_] == '\n') {
        ++stream.start_;
        buffer[count++] = '\n';
        break;
      }
      buffer[count++] = '\r';
    }
    buffer[count] = '\0';
    return static_cast<int16_t>(count);
  }

  // Closes the descriptor without reporting; the stream can open again.
  static void release(TextStream& stream) {
    if (stream.fd_ >= 0) close(stream.fd_);
    stream.fd_ = -1;
    stream.at_end_ = false;
    stream.mended_ = false;
    stream.locked_ = false;
    stream.start_ = 0;
    stream.filled_ = 0;
    stream.block_offset_ = 0;
    stream.text_end_ = -1;
    stream.written_ = 0;
    stream.written_back_ = 0;
  }

  // Appending, under the lock: makes the descriptor name the file that the
  // stream's name names now, reopening and relocking after a rename.
  static bool lock_current_file(TextStream& stream) {
    for (;;) {
      if (!lock_descriptor(stream.fd_, LOCK_EX)) return fail(stream, errno);
      struct stat opened;
      if (fstat(stream.fd_, &opened) != 0) return fail(stream, errno);
      struct stat named;
      if (stat(stream.name_, &named) == 0 && named.st_dev == opened.st_dev &&
          named.st_ino == opened.st_ino) {
        return true;
      }
      close(stream.fd_);
      stream.mended_ = false;
      stream.fd_ = open_descriptor(stream.name_, 'a');
      if (stream.fd_ < 0) return fail(stream, errno);
    }
  }

  // Appending, under the lock, once per file: cuts the text at its first
  // 0x1A, where every reader stops anyway, and ends its last line, so that
  // the next record is read as a line of its own.
  static bool mend_text_end(TextStream& stream) {
    if (!flush(stream)) return false;
    struct stat status;
    if (fstat(stream.fd_, &status) != 0) return fail(stream, errno);
    // The appending descriptor cannot read: look through one of our own.
    Descriptor reader(open(stream.name_, O_RDONLY | O_CLOEXEC));
    struct stat read_status;
    if (reader.fd < 0 && errno == EACCES) return true;  // write-only file
    if (reader.fd < 0 || fstat(reader.fd, &read_status) != 0) {
      return fail(stream, errno);
    }
    if (read_status.st_dev != status.st_dev ||
        read_status.st_ino != status.st_ino) {
      return true;  // renamed by a run that does not lock: mend next time
    }
    off_t size = status.st_size;
    off_t offset = 0;
    char last = '\n';
    while (offset < size) {
      ssize_t got = pread(reader.fd, stream.buffer_, TextStream::BUFFER_SIZE,
                          offset);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return fail(stream, errno);
      if (got == 0) {
        size = offset;
        break;
      }
      const char* end = static_cast<const char*>(std::memchr(
          stream.buffer_, END_OF_TEXT, static_cast<std::size_t>(got)));
      if (end != nullptr) {
        size = offset + (end - stream.buffer_);
        if (ftruncate(stream.fd_, size) != 0) return fail(stream, errno);
        if (end != stream.buffer_) last = end[-1];
        break;
      }
      offset += got;
      last = stream.buffer_[got - 1];
    }
    const char* ending = last == '\n' ? "" : last == '\r' ? "\n" : "\r\n";
    if (size > 0 && !write_all(stream.fd_, ending, std::strlen(ending))) {
      return fail(stream, errno);
    }
    stream.mended_ = true;
    return true;
  }
};

TextStream::~TextStream() {
  if (fd_ >= 0 && is_writing(mode_) && !failed_) {
    write_all(fd_, buffer_, filled_);
  }
  TextStreamIo::release(*this);
}

bool open_text_stream(TextStream& stream, const char* name, char mode) {
  if (stream.fd_ >= 0) close_text_stream(stream);
  TextStreamIo::release(stream);
  stream.failed_ = false;
  stream.error_ = 0;
  stream.name_ = name;
  stream.mode_ = mode;
  stream.fd_ = open_descriptor(name, mode);
  if (stream.fd_ < 0) return TextStreamIo::reject(errno);
  return true;
}

int16_t read_text_line(TextStream& stream, char* buffer, int16_t size) {
  if (size <= 0) return 0;
  buffer[0] = '\0';
  if (stream.fd_ < 0 || stream.mode_ != 'r') return 0;
  const std::size_t room = static_cast<std::size_t>(size) - 1;
  // Nearly every line is text with no byte below 0x1B (LF, CR, 0x1A, tab,
  // NUL) before its CR LF or LF, well inside the buffer: one pass.
  if (stream.filled_ - stream.start_ > room) {
    const char* bytes = stream.buffer_ + stream.start_;
    std::size_t end = copy_to_byte_below(buffer, bytes, room, END_OF_TEXT + 1);
    std::size_t end_length = end == room            ? 0
                             : bytes[end] == '\n'   ? 1
                             : bytes[end] == '\r'   ? (bytes[end + 1] == '\n' ? 2 : 0)
                                                    : 0;
    if (end_length != 0) {
      buffer[end] = '\n';
      buffer[end + 1] = '\0';
      stream.start_ += end + end_length;
      return static_cast<int16_t>(end + 1);
    }
  }
  return TextStreamIo::read_line_in_pieces(stream, buffer, room);
}

bool write_text(TextStream& stream, const char* text, std::size_t length) {
  if (stream.fd_ < 0 || !is_writing(stream.mode_)) {
    return TextStreamIo::reject(EBADF);
  }
  if (stream.failed_) return TextStreamIo::reject(stream.error_);
  while (length > 0) {
    std::size_t plain = find_short(text, length, '\n');
    if (!TextStreamIo::put(stream, text, plain)) return false;
    if (plain == length) break;
    if (TextStream::BUFFER_SIZE - stream.filled_ >= 2) {
      stream.buffer_[stream.filled_++] = '\r';
      stream.buffer_[stream.filled_++] = '\n';
    } else if (!TextStreamIo::put(stream, "\r\n", 2)) {
      return false;
    }
    text += plain + 1;
    length -= plain + 1;
  }
  return true;
}

bool write_text_line(TextStream& stream, const char* line, std::size_t length) {
  if (stream.fd_ < 0 || !is_writing(stream.mode_)) {
    return TextStreamIo::reject(EBADF);
  }
  if (stream.failed_) return TextStreamIo::reject(stream.error_);
  bool has_line_end = length > 0 && line[length - 1] == '\n';
  std::size_t text_length = has_line_end ? length - 1 : length;
  if (text_length + 2 > TextStream::BUFFER_SIZE - stream.filled_) {
    return TextStreamIo::put(stream, line, text_length) &&
           (!has_line_end || TextStreamIo::put(stream, "\r\n", 2));
  }
  char* to = stream.buffer_ + stream.filled_;
  copy_short(to, line, text_length);
  if (has_line_end) {
    to[text_length++] = '\r';
    to[text_length++] = '\n';
  }
  stream.filled_ += text_length;
  return true;
}

bool append_text_record(TextStream& stream, const char* text,
                        std::size_t length) {
  if (stream.fd_ < 0 || stream.mode_ != 'a') {
    return TextStreamIo::reject(EBADF);
  }
  if (stream.failed_) return TextStreamIo::reject(stream.error_);
  if (!TextStreamIo::lock_current_file(stream)) return false;
  bool written = (stream.mended_ || TextStreamIo::mend_text_end(stream)) &&
                 write_text(stream, text, length) &&
                 TextStreamIo::flush(stream);
  if (written && fdatasync(stream.fd_) != 0) {
    written = TextStreamIo::fail(stream, errno);
  }
  if (!stream.locked_) lock_descriptor(stream.fd_, LOCK_UN);
  return written;
}

bool flush_text_stream(TextStream& stream) {
  if (stream.fd_ < 0 || !is_writing(stream.mode_)) return TextStreamIo::reject(EBADF);
  return TextStreamIo::flush(stream);
}

bool sync_text_stream(TextStream& stream) {
  if (stream.fd_ < 0) return TextStreamIo::reject(EBADF);
  if (is_writing(stream.mode_) && !TextStreamIo::flush(stream)) return false;
  if (fsync(stream.fd_) != 0) return TextStreamIo::reject(errno);
  return true;
}

bool close_text_stream(TextStream& stream) {
  if (stream.fd_ < 0) return true;
  bool closed = !is_writing(stream.mode_) || TextStreamIo::flush(stream);
  int error = stream.error_;
  if (close(stream.fd_) != 0 && closed) {
    error = errno;
    closed = false;
  }
  stream.fd_ = -1;
  TextStreamIo::release(stream);
  if (!closed) keep_error(error);
  return closed;
}

bool lock_text_stream(TextStream& stream) {
  if (stream.fd_ < 0) return TextStreamIo::reject(EBADF);
  if (!lock_descriptor(stream.fd_, LOCK_EX)) return TextStreamIo::reject(errno);
  stream.locked_ = true;
  if (stream.mode_ == 'r' && !stream.failed_) {
    // An appender may have cut a 0x1A away and written behind it.
    long long resume = stream.text_end_ >= 0
                           ? stream.text_end_
                           : stream.block_offset_ + static_cast<long long>(stream.start_);
    if (lseek(stream.fd_, static_cast<off_t>(resume), SEEK_SET) < 0)
      return TextStreamIo::fail(stream, errno);
    stream.block_offset_ = resume;
    stream.text_end_ = -1;
    stream.start_ = 0;
    stream.filled_ = 0;
    stream.at_end_ = false;
  }
  return true;
}

bool copy_permissions(TextStream& source, TextStream& target) {
  struct stat status;
  if (fstat(source.fd_, &status) != 0 ||
      fchmod(target.fd_, status.st_mode & 07777) != 0) {
    return TextStreamIo::reject(errno);
  }
  return true;
}

bool stream_failed(const TextStream& stream) { return stream.failed_; }

int text_stream_fd(const TextStream& stream) { return stream.fd_; }
