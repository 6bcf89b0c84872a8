// Keys are read from the descriptor a byte at a time, so that whatever
// follows a key stays in the kernel for the next reader; typed lines are a
// buffered stream, like stdio's stdin.

#include "platform/input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/charset.h"
#include "platform/console_writer.h"
#include "platform/terminal.h"

namespace {

// The escape sequences of special keys, as they come after ESC once any
// modifier is dropped (ESC [ 1 ; 5 A is looked up as "[A"), and the PC scan
// code a DOS console gave for each key.
struct KeySequence {
  const char* form;
  int scan_code;
};
constexpr KeySequence KEY_SEQUENCES[] = {
    {"[A", 72},   {"OA", 72},                                  // Up
    {"[B", 80},   {"OB", 80},                                  // Down
    {"[C", 77},   {"OC", 77},                                  // Right
    {"[D", 75},   {"OD", 75},                                  // Left
    {"[H", 71},   {"OH", 71},    {"[1~", 71},   {"[7~", 71},   // Home
    {"[F", 79},   {"OF", 79},    {"[4~", 79},   {"[8~", 79},   // End
    {"[2~", 82},                                               // Insert
    {"[3~", 83},                                               // Delete
    {"[5~", 73},                                               // Page Up
    {"[6~", 81},                                               // Page Down
    {"OP", 59},   {"[P", 59},    {"[11~", 59},  {"[[A", 59},   // F1 (ESC [ [: linux console)
    {"OQ", 60},   {"[Q", 60},    {"[12~", 60},  {"[[B", 60},   // F2
    {"OR", 61},   {"[R", 61},    {"[13~", 61},  {"[[C", 61},   // F3
    {"OS", 62},   {"[S", 62},    {"[14~", 62},  {"[[D", 62},   // F4
    {"[15~", 63}, {"[[E", 63},                                 // F5
    {"[17~", 64}, {"[18~", 65},  {"[19~", 66},  {"[20~", 67},  // F6-F9
    {"[21~", 68}, {"[23~", 133}, {"[24~", 134},                // F10-F12
};

constexpr int ESCAPE_WAIT_MS = 50;
constexpr int ESC = 0x1B;
// 0x1A ends a DOS text file: typed into a record, it would hide every
// record after it from the next reader.
constexpr int END_OF_TEXT = 0x1A;

// One escape sequence being read, from the byte after its ESC: an ESC [ or
// ESC O introducer, parameter bytes, intermediate bytes and a final byte;
// or the linux console's ESC [ [ and a letter.
enum class Phase { escape, bracket, parameters, intermediates, linux_function };
struct EscapeSequence {
  Phase phase = Phase::escape;
  char form[8] = {};  // the introducer, the first parameter's digits, the final byte
  std::size_t length = 0;
  std::size_t digits = 0;
  bool past_first = false;
};

// What a byte does to the sequence, besides ending it with a scan code.
constexpr int GOES_ON = -1;
constexpr int UNKNOWN_SEQUENCE = -2;
constexpr int NOT_PART = -3;  // ends the sequence and is a byte of its own

int next_in_sequence(EscapeSequence& sequence, int byte) {
  char* form = sequence.form;
  switch (sequence.phase) {
    case Phase::escape:
      if (byte != '[' && byte != 'O') return NOT_PART;
      form[sequence.length++] = static_cast<char>(byte);
      sequence.phase = byte == '[' ? Phase::bracket : Phase::parameters;
      return GOES_ON;
    case Phase::bracket:
      if (byte == '[') {
        form[sequence.length++] = '[';
        sequence.phase = Phase::linux_function;
        return GOES_ON;
      }
      sequence.phase = Phase::parameters;
      [[fallthrough]];
    case Phase::parameters:
      if (byte >= 0x30 && byte <= 0x3F) {
        bool digit = byte >= '0' && byte <= '9';
        // Leading zeros do not count; three digits already name no key.
        if (digit && !sequence.past_first && (byte != '0' || sequence.digits > 0) &&
            sequence.digits < 3) {
          form[sequence.length++] = static_cast<char>(byte);
          ++sequence.digits;
        }
        if (!digit) sequence.past_first = true;
        return GOES_ON;
      }
      sequence.phase = Phase::intermediates;
      [[fallthrough]];
    case Phase::intermediates:
      if (byte >= 0x20 && byte <= 0x2F) return GOES_ON;
      [[fallthrough]];
    case Phase::linux_function:
      if (byte < 0x40 || byte > 0x7E) return NOT_PART;
      if (byte != '~') sequence.length -= sequence.digits;  // a letter says it all
      form[sequence.length] = static_cast<char>(byte);
      form[sequence.length + 1] = '\0';
      for (const KeySequence& key : KEY_SEQUENCES) {
        if (std::strcmp(key.form, form) == 0) return key.scan_code;
      }
      return UNKNOWN_SEQUENCE;
  }
  return NOT_PART;
}

constexpr std::size_t LINE_CHUNK = 4096;
constexpr std::size_t LONGEST_CHARACTER = 4;

int input_fd = 0;
bool at_end = false;
int pending_scan_code = -1;
int pushed_back = -1;

// The typed bytes read and not yet taken; the line is decoded as it is taken.
char line_bytes[LINE_CHUNK];
std::size_t line_position = 0;
std::size_t line_byte_count = 0;

// The key sequence the typed line stream is in, which may run over from
// one chunk to the next.
bool in_line_sequence = false;
EscapeSequence line_sequence;

// Reads up to size bytes, again when a signal interrupts; 0 at the end of
// input, which then stays.
std::size_t read_input(char* bytes, std::size_t size) {
  ssize_t count;
  do {
    count = read(input_fd, bytes, size);
  } while (count < 0 && errno == EINTR);
  if (count > 0) return static_cast<std::size_t>(count);
  at_end = true;
  return 0;
}

// The next byte, waiting as long as it takes; -1 at the end of input.
int read_byte() {
  if (pushed_back >= 0) {
    int byte = pushed_back;
    pushed_back = -1;
    return byte;
  }
  char byte;
  if (at_end || read_input(&byte, 1) == 0) return -1;
  return static_cast<unsigned char>(byte);
}

// The next byte if it comes within the escape wait; -1 if not or at end.
int read_following_byte() {
  if (pushed_back >= 0 || at_end) return read_byte();
  pollfd wanted{input_fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wanted, 1, ESCAPE_WAIT_MS);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return -1;
  return read_byte();
}

// A character typed in the locale's set whose first byte is lead.
int read_typed_character(int lead) {
  char bytes[LONGEST_CHARACTER] = {static_cast<char>(lead)};
  std::size_t count = 1;
  for (;;) {
    std::size_t used = 0;
    int cp437 = decode_typed_character(bytes, count, used);
    if (cp437 >= 0) {
      if (used < count) pushed_back = static_cast<unsigned char>(bytes[used]);
      return cp437;
    }
    if (count == LONGEST_CHARACTER) return '?';
    int next = read_following_byte();
    if (next < 0) return '?';
    bytes[count++] = static_cast<char>(next);
  }
}

// Whether a character of the typed line goes into the line: the escape
// sequences of special keys, a lone Escape and 0x1A are dropped, and so do
// not count against a field's width.
bool keeps_line_character(int character) {
  if (in_line_sequence) {
    int step = next_in_sequence(line_sequence, character);
    in_line_sequence = step == GOES_ON;
    if (step != NOT_PART) return false;
  }
  if (character == ESC) {
    in_line_sequence = true;
    line_sequence = EscapeSequence{};
    return false;
  }
  return character != END_OF_TEXT;
}

// Reads one more chunk of typed lines after the bytes not yet taken; false
// at the end of input.
bool fill_line_buffer() {
  flush_console();
  ReadingModeGuard line_edit(input_fd, ReadingMode::line_edit);
  line_byte_count -= line_position;
  std::memmove(line_bytes, line_bytes + line_position, line_byte_count);
  line_position = 0;
  std::size_t count = read_input(line_bytes + line_byte_count, LINE_CHUNK - line_byte_count);
  if (count == 0) return false;
  line_byte_count += count;
  if (line_bytes[line_byte_count - 1] == '\n' && isatty(input_fd) == 1) note_line_echoed();
  return true;
}

}  // namespace

int read_platform_key() {
  if (pending_scan_code >= 0) {
    int scan_code = pending_scan_code;
    pending_scan_code = -1;
    return scan_code;
  }
  if (at_end && pushed_back < 0) return INPUT_END;
  flush_console();
  ReadingModeGuard key_mode(input_fd, ReadingMode::keys);
  for (;;) {
    int byte = read_byte();
    if (byte < 0) return INPUT_END;
    switch (byte) {
      case '\r':
      case '\n': return 13;  // Enter
      case 0x7F:
      case 0x08: return 8;                         // Backspace
      case 0x00: pending_scan_code = 3; return 0;  // Ctrl-@, as DOS gave it
      case ESC: {
        EscapeSequence sequence;
        int step = GOES_ON;
        int next = 0;
        while (step == GOES_ON && (next = read_following_byte()) >= 0)
          step = next_in_sequence(sequence, next);
        if (sequence.phase == Phase::escape) {
          if (next >= 0) pushed_back = next;  // an Escape, then a key of its own
          return 27;
        }
        if (step >= 0) {
          pending_scan_code = step;
          return 0;
        }
        // Unknown, broken off or cut short: swallowed whole, with the byte
        // that broke it.
        if (at_end) return INPUT_END;
        continue;
      }
      default:
        if (byte >= 0x80) return read_typed_character(byte);
        return byte;
    }
  }
}

int read_line_character() {
  for (;;) {
    std::size_t used = 0;
    int cp437 =
        decode_typed_character(line_bytes + line_position, line_byte_count - line_position, used);
    if (cp437 >= 0) {
      line_position += used;
      if (keeps_line_character(cp437)) return cp437;
    } else {
      if (at_end) return INPUT_END;
      if (!fill_line_buffer()) {
        bool cut_off = line_position < line_byte_count;  // a character cut off by the end
        line_position = line_byte_count;
        return cut_off ? '?' : INPUT_END;
      }
    }
  }
}

void set_input_fd(int fd) {
  input_fd = fd;
  at_end = false;
  pending_scan_code = -1;
  pushed_back = -1;
  line_position = 0;
  line_byte_count = 0;
  in_line_sequence = false;
}
