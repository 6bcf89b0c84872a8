#pragma once
// DOS text files: "\n" is written as CR LF; CR LF and a lone LF read as
// "\n"; a lone CR is an ordinary byte; 0x1A ends reading; no other byte is
// converted. One stream owns one descriptor and one buffer. A member that
// fails returns false with the reason kept for last_error.

#include <cstddef>
#include <cstdint>
#include <cstring>

struct TextHash;
struct ResolvedName;

// The byte that ends a DOS text.
constexpr char TEXT_END_BYTE = 0x1A;

struct UtcTime {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
};

class TextStream {
 public:
  TextStream() = default;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  ~TextStream();  // closes without reporting, if still open

  // Opens name for reading ('r'), writing ('w': created or emptied), writing
  // a file made new ('n': created exclusively, never through a link, mode
  // 0600) or appending ('a': created when missing, its directory then
  // synced). Reading and appending take a regular file only, and never wait
  // on what the name names. name must outlive the stream.
  bool open_file(const char* name, char mode);

  // Opens as open_file does the file that name was resolved to, in the
  // directory found, never through a link: FILE_CHANGED when another file
  // than the one found is there now. name must outlive the stream.
  bool open_resolved(const ResolvedName& name, char mode);

  // Closes, flushing a writing stream first: false when that or any earlier
  // write failed. A stream that did not open is left alone.
  bool close_file();

  // --- Reading ---------------------------------------------------------------

  // Reads the next line into buffer, at most size - 1 bytes: stops after a
  // "\n" (stored) or when full; the rest of a longer line comes on the next
  // read. Zero-terminates and returns the number of bytes stored, which may
  // hold NUL bytes; 0 at the end of the file, at 0x1A, or after a read error.
  int16_t read_line(char* buffer, int16_t size);

  // The next line when it lies whole in the buffer, shorter than room bytes
  // of text and then its line end, no 0x1A: its text, length bytes (the line
  // end not counted, nor zero-terminated), valid until the next read;
  // holds_nul tells whether it holds a NUL byte. nullptr otherwise, having
  // read nothing: read_line reads it. A line of usual bytes of text and CR
  // LF is taken where it lies, with no search for its end. Inline: it runs
  // for every line.
  const char* next_line_in_place(std::size_t room, std::size_t& length, bool& holds_nul,
                                 std::size_t usual = 0);

  // Passes over the lines in the buffer of usual bytes of text and CR LF,
  // no control byte, before any 0x1A, while skip(text) says so: they are not
  // read. Inline: it runs for every line.
  template <typename Skip>
  void skip_usual_lines(std::size_t usual, Skip skip);

  // Reading, from the open on: keeps a hash of the text read (64-bit XXH3,
  // which every byte and its place change) and the file's size and times,
  // so that lock can tell whether the file changed.
  void watch_for_changes();

  // As watch_for_changes, keeping the size and times only: reading costs
  // no hash until hash_what_was_read makes it. Until then any change of
  // them is a change of the text (FILE_CHANGED), an append too.
  void watch_status();

  // A stream watched by status: hashes the text read so far, read again
  // from the file, which must have kept its size and times from the open
  // to the end of that reading (FILE_CHANGED otherwise); from then on it is
  // watched as watch_for_changes watches. True at once when it is so
  // watched already.
  bool hash_what_was_read();

  // Reading starts again at the file's start, watched as watch_for_changes
  // watches from there.
  bool read_again();

  // Nothing is watched any more: no change of the file will matter.
  void stop_watching() { watching_ = hashing_ = false; }

  // Takes an exclusive lock on the file, waiting at most wait_ms
  // milliseconds while another process holds it (LOCK_HELD then); held
  // until the stream is closed. A watched stream's file must then still
  // hold the text read, as holds_what_was_read tells. Reading then goes on
  // after the last byte delivered, so what was appended before the lock is
  // read next.
  bool lock(int wait_ms);

  // A watched stream: true when the file still holds the text read from its
  // start, whatever was appended since; FILE_CHANGED when another program
  // wrote over it, cut it or put other text in its place.
  bool holds_what_was_read();

  // The file offset where the line read last begins; of the next byte of
  // text, or of the 0x1A that ended it; and how many bytes the line read
  // last ends in on disk: 2 for CR LF, 1 for a lone LF, 0 for a piece of a
  // longer line or a last line with none.
  long long line_offset() const { return line_offset_; }
  long long offset() const { return block_offset_ + static_cast<long long>(start_); }
  int line_end_length() const { return line_end_; }

  // At the end of the text: where the bytes after it that are to be kept
  // end. A 0x1A that has more than 0x1A bytes after it is kept with them,
  // to the file's end; otherwise end is offset(), nothing kept. Uses the
  // buffer: reading is over.
  bool kept_end(long long& end);

  // --- Writing ---------------------------------------------------------------

  // Writes length bytes, "\n" as CR LF, through the buffer. After a failure
  // the stream stays failed and drops later writes.
  bool write_text(const char* text, std::size_t length);

  // Appends one record so that it reaches the current file under its name
  // and is readable as a record of its own: under an exclusive lock (waited
  // for at most wait_ms milliseconds, as lock waits), reopens when the name
  // now names another file, mends a text that ends at 0x1A bytes or without
  // a final line end, writes, flushes and syncs. A 0x1A with more than 0x1A
  // bytes after it is kept with them: the record goes in before it, the
  // file replaced through the temporary file named by replace_through. On
  // failure the file is as it was before the record, byte for byte.
  bool append_record(const char* text, std::size_t length, int wait_ms);

  // Appending: the name of the file, beside it, that a replacement is made
  // in (it must outlive the stream).
  void replace_through(const char* temporary) { replacement_ = temporary; }

  // Hands what is buffered to the file, without syncing it; false when that
  // or an earlier write failed.
  bool flush();

  // Flushes, then syncs the file to disk.
  bool sync();

  // --- The file ----------------------------------------------------------------

  // Gives target's file the owner, group, mode and extended attributes (ACL
  // entries included) of this stream's file; OWNER_NOT_KEPT when the owner
  // or group cannot be given.
  bool copy_attributes_to(TextStream& target);

  // Appends the bytes of this stream's file from offset from to offset to,
  // as they are on disk, to target after what it holds (copy_file_range, or
  // read and write where the kernel cannot). Fails as write_text does;
  // FILE_CHANGED when the file no longer reaches to.
  bool copy_bytes_to(long long from, long long to, TextStream& target);

  // True when name (links followed) names this stream's file; FILE_CHANGED
  // when another file took the name, or none has it.
  bool names_file(const char* name) const;

  // The open file's device and inode.
  bool identity(unsigned long long& device, unsigned long long& inode) const;

  // True when the file has other names (hard links) than its own.
  bool has_other_links() const;

  // The time the file was last modified, in UTC.
  bool modified(UtcTime& time) const;

  // True once a read or a write failed; the errno of that failure.
  bool failed() const { return error_ != 0; }
  int error() const { return error_; }

  // The descriptor, for tests; -1 when closed.
  int descriptor() const { return fd_; }

  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;

 private:
  bool fail(int error);
  bool unchanged_since_open() const;
  std::size_t next_byte(char c) const;
  void find_next_nul();
  void search_block();
  bool refill();
  int16_t read_line_in_pieces(char* buffer, std::size_t room);
  void start_writeback();
  bool write_buffer();
  bool put(const char* bytes, std::size_t length);
  void release();
  bool lock_current_file(int wait_ms);
  bool mend_text_end();
  bool write_record();
  bool insert_record(const char* text, std::size_t length);

  int fd_ = -1;
  char mode_ = 0;
  const char* name_ = nullptr;
  bool at_end_ = false;         // reading: end of file or a read error seen
  bool mended_ = false;         // appending: the open file's end was mended
  bool created_ = false;        // appending: the open made the file
  unsigned char line_end_ = 0;  // reading: the line end of the line read last, in bytes
  long long block_offset_ = 0;  // reading: file offset of buffer_[0]
  long long line_offset_ = 0;   // reading: where the line read last begins
  long long written_ = 0;       // writing: bytes handed to the file
  long long written_back_ = 0;  // writing: bytes whose writeback was started
  int error_ = 0;               // a read or write failed: its reason; later writes are dropped
  std::size_t start_ = 0;       // reading: next byte in buffer_
  std::size_t filled_ = 0;      // bytes in buffer_
  // Reading: where the first 0x1A in buffer_ is, else filled_, and the
  // first NUL from start_ on, else filled_. Until a line of another shape
  // than the usual one needs them (searched_) they are not searched for:
  // stop_ is filled_, as a usual line holds neither byte.
  std::size_t stop_ = 0;
  std::size_t nul_ = 0;
  bool searched_ = false;
  bool watching_ = false;      // reading: the status below is kept
  bool hashing_ = false;       // reading: and the hash too
  TextHash* hash_ = nullptr;   // reading: of the text read from the file's start
  long long hashed_ = 0;       // reading: how many bytes it covers
  long long opened_size_ = 0;  // reading: the size and times at the open
  long long opened_modified_ = 0;
  long long opened_changed_ = 0;

  // A link in the name's place is followed (not by a stream opened resolved).
  bool follow_ = true;
  // Appending: the file a replacement is made in; where the record goes in
  // through it, before a kept 0x1A, or -1; the 0x1A bytes the mending cut.
  const char* replacement_ = nullptr;
  long long insert_at_ = -1;
  long long cut_length_ = 0;

  char buffer_[BUFFER_SIZE];
};

namespace text_file_detail {

// Whether count bytes may hold an LF: false when none of them is a control
// byte (below 0x20). Text with a tab, a CR or any other control byte is
// searched instead. Runs of 16 bytes, the last ending at count, are folded
// into their lowest bytes (plain loops, which compilers turn into vector
// code), then into eight, tested as one word: a byte below 0x20 sets its
// top bit in the test, exactly when there is one.
inline bool may_hold_line_feed(const char* bytes, std::size_t count) {
  constexpr std::size_t RUN = 16;
  if (count < RUN) {
    for (std::size_t at = 0; at < count; ++at)
      if (static_cast<unsigned char>(bytes[at]) < ' ') return true;
    return false;
  }
  unsigned char lowest[RUN];
  std::memcpy(lowest, bytes + count - RUN, RUN);
  for (std::size_t at = 0; at + RUN < count; at += RUN) {
    for (std::size_t i = 0; i < RUN; ++i) {
      auto byte = static_cast<unsigned char>(bytes[at + i]);
      lowest[i] = byte < lowest[i] ? byte : lowest[i];
    }
  }
  constexpr std::size_t HALF = RUN / 2;
  for (std::size_t i = 0; i < HALF; ++i)
    lowest[i] = lowest[i + HALF] < lowest[i] ? lowest[i + HALF] : lowest[i];
  constexpr uint64_t SPACES = 0x2020202020202020ull;
  constexpr uint64_t TOPS = 0x8080808080808080ull;
  uint64_t low;
  std::memcpy(&low, lowest, HALF);
  return ((low - SPACES) & ~low & TOPS) != 0;
}

}  // namespace text_file_detail

inline const char* TextStream::next_line_in_place(std::size_t room, std::size_t& length,
                                                  bool& holds_nul, std::size_t usual) {
  // Nearly every line is text ending in CR LF or LF well inside the
  // buffer, before any 0x1A (stop_, 0 when writing).
  if (start_ >= stop_) return nullptr;
  const char* bytes = buffer_ + start_;
  std::size_t text;
  std::size_t end_length;
  if (usual < room && stop_ - start_ >= usual + 2 && bytes[usual] == '\r' &&
      bytes[usual + 1] == '\n' && !text_file_detail::may_hold_line_feed(bytes, usual)) {
    // The usual line, where its CR LF is expected: no search. With no
    // control byte it holds no NUL and no 0x1A.
    text = usual;
    end_length = usual + 2;
  } else {
    if (!searched_) {
      search_block();
      if (start_ >= stop_) return nullptr;
    }
    const std::size_t readable = stop_ - start_;
    const char* line_end = static_cast<const char*>(
        std::memchr(bytes, '\n', readable < room + 1 ? readable : room + 1));
    if (line_end == nullptr) return nullptr;
    end_length = static_cast<std::size_t>(line_end - bytes) + 1;
    text = end_length - 1;
    if (text > 0 && bytes[text - 1] == '\r') --text;
    if (text >= room) return nullptr;
  }
  line_offset_ = block_offset_ + static_cast<long long>(start_);
  line_end_ = static_cast<unsigned char>(end_length - text);
  start_ += end_length;
  length = text;
  // One search per block finds the NUL bytes, rare in memo files; a usual
  // line holds none.
  holds_nul = searched_ && nul_ < start_;
  if (holds_nul) find_next_nul();
  return bytes;
}

template <typename Skip>
inline void TextStream::skip_usual_lines(std::size_t usual, Skip skip) {
  const char* at = buffer_ + start_;
  const char* const end = buffer_ + stop_;
  while (static_cast<std::size_t>(end - at) >= usual + 2 &&
         std::memcmp(at + usual, "\r\n", 2) == 0 &&
         !text_file_detail::may_hold_line_feed(at, usual) && skip(at)) {
    at += usual + 2;
  }
  // With no control byte the lines passed over held no NUL nor 0x1A:
  // stop_ and nul_ are ahead.
  start_ = static_cast<std::size_t>(at - buffer_);
}
