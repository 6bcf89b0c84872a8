#pragma once
// DOS text files: "\n" is written as CR LF; CR LF and a lone LF read as
// "\n"; a lone CR is an ordinary byte; 0x1A ends reading; no other byte is
// converted. One stream owns one descriptor and one buffer. A function
// that fails returns false with the reason kept for last_error_reason.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The byte that ends a DOS text.
constexpr char TEXT_END_BYTE = 0x1A;

// Its members are text_file.cpp's business: use the functions below.
struct TextStream {
  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();  // closes without reporting, if still open

  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
  int fd_ = -1;
  char mode_ = 0;
  const char* name_ = nullptr;
  bool at_end_ = false;         // reading: end of file or a read error seen
  bool mended_ = false;         // appending: the open file's end was mended
  bool created_ = false;        // appending: the open made the file
  long long block_offset_ = 0;  // reading: file offset of buffer_[0]
  long long line_offset_ = 0;   // reading: where the line read last begins
  unsigned char line_end_ = 0;  // reading: the bytes of its line end on disk (0, LF 1, CR LF 2)
  long long written_ = 0;       // writing: bytes handed to the file
  long long written_back_ = 0;  // writing: bytes whose writeback was started
  int error_ = 0;               // a read or write failed: its reason; later writes are dropped
  std::size_t start_ = 0;       // reading: next byte in buffer_
  std::size_t filled_ = 0;      // bytes in buffer_
  std::size_t stop_ = 0;        // reading: where the first 0x1A in buffer_ is, else filled_
  std::size_t nul_ = 0;         // reading: the first NUL in buffer_ from start_ on, else filled_
  char buffer_[BUFFER_SIZE];
};

// Opens name for reading ('r'), writing ('w': created or emptied), writing
// a file made new ('n': created exclusively, never through a link, mode
// 0600) or appending ('a': created when missing, its directory then synced).
// Reading and appending take a regular file only, and never wait on what
// the name names. name must outlive the stream.
bool open_text_stream(TextStream& stream, const char* name, char mode);

// Reads the next line into buffer, at most size - 1 bytes: stops after a
// "\n" (stored) or when full; the rest of a longer line comes on the next
// read. Zero-terminates and returns the number of bytes stored, which may
// hold NUL bytes; 0 at the end of the file, at 0x1A, or after a read error.
int16_t read_text_line(TextStream& stream, char* buffer, int16_t size);

// Writes length bytes, "\n" as CR LF, through the stream's buffer. After a
// failure the stream stays failed and drops later writes.
bool write_text(TextStream& stream, const char* text, std::size_t length);

// Appends one record so that it reaches the current file under its name
// and is readable as a record of its own: under an exclusive lock, reopens
// when the name now names another file, mends a text that ends at 0x1A or
// without a final line end, writes, flushes and syncs. On failure the file
// is cut back to its length before the record.
bool append_text_record(TextStream& stream, const char* text, std::size_t length);

// Writing: hands what is buffered to the file, without syncing it; false
// when that or an earlier write failed.
bool flush_text_stream(TextStream& stream);

// Flushes as flush_text_stream does, then syncs the file to disk.
bool sync_text_stream(TextStream& stream);

// Closes the stream, flushing a writing one first: false when that or any
// earlier write failed. A stream that did not open is left alone.
bool close_text_stream(TextStream& stream);

// Takes an exclusive lock on a reading stream's file, waiting for it; held
// until the stream is closed. Reading then goes on after the last byte
// delivered, so what was appended before the lock is read next.
bool lock_text_stream(TextStream& stream);

// Gives target's file the owner, group, mode and extended attributes (ACL
// entries included) of source's file; OWNER_NOT_KEPT when the owner or
// group cannot be given.
bool copy_file_attributes(TextStream& source, TextStream& target);

// For next_line_in_place: the next NUL from start_ on.
void find_next_nul(TextStream& stream);

// Reading: the next line when it lies whole in the buffer, shortest to
// room - 1 bytes of text then its line end, no 0x1A: its text, length bytes
// (line end not counted, not zero-terminated), valid until the next read;
// holds_nul tells whether it holds a NUL byte. nullptr otherwise, having
// read nothing: read_text_line reads it. Inline: it runs for every line.
inline const char* next_line_in_place(TextStream& stream, std::size_t shortest, std::size_t room,
                                      std::size_t& length, bool& holds_nul) {
  // Nearly every line is text ending in CR LF or LF well inside the
  // buffer, before any 0x1A (stop_, 0 when writing): found in one search.
  if (stream.start_ >= stream.stop_) return nullptr;
  const std::size_t readable = stream.stop_ - stream.start_;
  const char* bytes = stream.buffer_ + stream.start_;
  const char* line_end =
      static_cast<const char*>(std::memchr(bytes, '\n', readable < room + 1 ? readable : room + 1));
  if (line_end == nullptr) return nullptr;
  auto end_length = static_cast<std::size_t>(line_end - bytes) + 1;
  std::size_t text = end_length - 1;
  if (text > 0 && bytes[text - 1] == '\r') --text;
  if (text >= room || text < shortest) return nullptr;
  stream.line_offset_ = stream.block_offset_ + static_cast<long long>(stream.start_);
  stream.line_end_ = static_cast<unsigned char>(end_length - text);
  stream.start_ += end_length;
  length = text;
  // One search per block finds the NUL bytes, rare in memo files.
  holds_nul = stream.nul_ < stream.start_;
  if (holds_nul) find_next_nul(stream);
  return bytes;
}

// Reading: the file offset where the line read last begins.
inline long long line_offset(const TextStream& stream) { return stream.line_offset_; }

// Reading: how many bytes the line read last ends in on disk: 2 for CR LF,
// 1 for a lone LF, 0 for a piece of a longer line or a last line with none.
inline int line_end_length(const TextStream& stream) { return stream.line_end_; }

// Reading: the file offset of the next byte of text, or of the 0x1A that
// ended it.
inline long long text_stream_offset(const TextStream& stream) {
  return stream.block_offset_ + static_cast<long long>(stream.start_);
}

// Appends the bytes of source's file from offset from to offset to, as they
// are on disk, to target after what it holds (copy_file_range, or read and
// write where the kernel cannot). Fails as write_text does.
bool copy_text_bytes(TextStream& source, long long from, long long to, TextStream& target);

// True when name (links followed) names the stream's file; FILE_CHANGED
// when another file took the name, or none has it.
bool names_stream_file(const TextStream& stream, const char* name);

// True when the stream's file has other names (hard links) than its own.
bool has_other_links(const TextStream& stream);

// True once a read or a write of the stream failed.
bool stream_failed(const TextStream& stream);

// The descriptor, for file_status and tests; -1 when closed.
int text_stream_fd(const TextStream& stream);
