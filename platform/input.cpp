// Keys and typed lines from one input descriptor.
//
// Keys are read straight from the descriptor, a byte at a time, so whatever
// follows a key stays in the kernel for the next reader; the terminal is in
// key mode only for the moment of the read. Typed lines are a buffered
// stream, like stdio's stdin, converted to code page 437 as they arrive.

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

constexpr int ESCAPE_WAIT_MS = 50;
constexpr int ESC = 0x1B;
constexpr int KEY_ENTER = 13;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ESCAPE = 27;
// What a DOS console gives for Ctrl-@ after its 0.
constexpr int SCAN_NUL = 3;

constexpr int SCAN_F1 = 59;
constexpr int SCAN_F6 = 64;
constexpr int SCAN_F11 = 133;
constexpr int SCAN_F12 = 134;
constexpr int SCAN_HOME = 71;
constexpr int SCAN_UP = 72;
constexpr int SCAN_PAGE_UP = 73;
constexpr int SCAN_LEFT = 75;
constexpr int SCAN_RIGHT = 77;
constexpr int SCAN_END = 79;
constexpr int SCAN_DOWN = 80;
constexpr int SCAN_PAGE_DOWN = 81;
constexpr int SCAN_INSERT = 82;
constexpr int SCAN_DELETE = 83;

// Results of reading what follows an ESC, besides a scan code.
constexpr int LONE_ESCAPE = -2;
constexpr int UNKNOWN_SEQUENCE = -3;

// 0x1A ends a DOS text file: typed into a record, it would hide every
// record after it from the next reader.
constexpr int END_OF_TEXT = 0x1A;

constexpr std::size_t LINE_CHUNK = 4096;
constexpr std::size_t LONGEST_CHARACTER = 4;

int input_fd = 0;
bool at_end = false;
int pending_scan_code = -1;
int pushed_back = -1;

char line_bytes[LINE_CHUNK + LONGEST_CHARACTER];
std::size_t line_byte_count = 0;
unsigned char line_characters[LINE_CHUNK + LONGEST_CHARACTER];
std::size_t line_position = 0;
std::size_t line_length = 0;

// Where the typed line stream stands in a key's escape sequence, which may
// run over from one chunk to the next.
enum class LineEscape { none, escape, control_start, linux_function, sequence };
LineEscape line_escape = LineEscape::none;

// The next byte, waiting as long as it takes; -1 at the end of input.
int read_byte() {
  if (pushed_back >= 0) {
    int byte = pushed_back;
    pushed_back = -1;
    return byte;
  }
  if (at_end) return -1;
  for (;;) {
    unsigned char byte;
    ssize_t count = read(input_fd, &byte, 1);
    if (count == 1) return byte;
    if (count < 0 && errno == EINTR) continue;
    at_end = true;
    return -1;
  }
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

int scan_code_of_tilde(int number) {
  switch (number) {
    case 1:
    case 7: return SCAN_HOME;
    case 2: return SCAN_INSERT;
    case 3: return SCAN_DELETE;
    case 4:
    case 8: return SCAN_END;
    case 5: return SCAN_PAGE_UP;
    case 6: return SCAN_PAGE_DOWN;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return SCAN_F1 + number - 11;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return SCAN_F6 + number - 17;
    case 23: return SCAN_F11;
    case 24: return SCAN_F12;
    default: return UNKNOWN_SEQUENCE;
  }
}

// Final letters shared by the ESC [ and ESC O forms.
int scan_code_of_letter(int final) {
  switch (final) {
    case 'A': return SCAN_UP;
    case 'B': return SCAN_DOWN;
    case 'C': return SCAN_RIGHT;
    case 'D': return SCAN_LEFT;
    case 'H': return SCAN_HOME;
    case 'F': return SCAN_END;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return SCAN_F1 + final - 'P';
    default: return UNKNOWN_SEQUENCE;
  }
}

// Reads parameter and intermediate bytes up to the final byte; returns the
// final byte and the first number, or -1 when the sequence breaks off.
int read_to_final(int byte, int& number) {
  number = 0;
  bool in_first = true;
  while (byte >= 0x30 && byte <= 0x3F) {
    if (byte >= '0' && byte <= '9' && in_first) {
      if (number < 1000) number = number * 10 + (byte - '0');
    } else {
      in_first = false;
    }
    byte = read_following_byte();
    if (byte < 0) return -1;
  }
  while (byte >= 0x20 && byte <= 0x2F) {
    byte = read_following_byte();
    if (byte < 0) return -1;
  }
  if (byte < 0x40 || byte > 0x7E) return -1;
  return byte;
}

int read_control_sequence() {
  int byte = read_following_byte();
  if (byte < 0) return UNKNOWN_SEQUENCE;
  if (byte == '[') {
    // The linux console's F1-F5: ESC [ [ A to ESC [ [ E.
    int letter = read_following_byte();
    if (letter >= 'A' && letter <= 'E') return SCAN_F1 + letter - 'A';
    return UNKNOWN_SEQUENCE;
  }
  int number;
  int final = read_to_final(byte, number);
  if (final < 0) return UNKNOWN_SEQUENCE;
  if (final == '~') return scan_code_of_tilde(number);
  return scan_code_of_letter(final);
}

int read_single_shift() {
  int number;
  int final = read_to_final(read_following_byte(), number);
  if (final < 0) return UNKNOWN_SEQUENCE;
  return scan_code_of_letter(final);
}

// What follows an ESC: a scan code, LONE_ESCAPE or UNKNOWN_SEQUENCE.
int read_escape_sequence() {
  int next = read_following_byte();
  if (next < 0) return LONE_ESCAPE;
  if (next == '[') return read_control_sequence();
  if (next == 'O') return read_single_shift();
  pushed_back = next;  // an Escape, then a key of its own
  return LONE_ESCAPE;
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
  if (character == '\n') {
    line_escape = LineEscape::none;  // no sequence runs over a line end
    return true;
  }
  switch (line_escape) {
    case LineEscape::none: break;
    case LineEscape::escape:
      if (character == ESC) return false;
      if (character == '[' || character == 'O') {
        line_escape = character == '[' ? LineEscape::control_start : LineEscape::sequence;
        return false;
      }
      line_escape = LineEscape::none;  // an Escape, then a character of its own
      break;
    case LineEscape::control_start:
      if (character == '[') {
        line_escape = LineEscape::linux_function;
        return false;
      }
      line_escape = LineEscape::sequence;
      [[fallthrough]];
    case LineEscape::sequence:
      if (character >= 0x20 && character <= 0x3F) return false;
      line_escape = LineEscape::none;
      if (character >= 0x40 && character <= 0x7E) return false;  // the final byte
      break;  // broken off: the character is typed text again
    case LineEscape::linux_function:
      line_escape = LineEscape::none;
      if (character >= 0x40 && character <= 0x7E) return false;
      break;
  }
  if (character == ESC) {
    line_escape = LineEscape::escape;
    return false;
  }
  return character != END_OF_TEXT;
}

// Reads one chunk of typed lines into the character buffer.
void fill_line_buffer() {
  flush_console();
  ReadingModeGuard line_edit(input_fd, ReadingMode::line_edit);
  ssize_t count;
  do {
    count = read(input_fd, line_bytes + line_byte_count, LINE_CHUNK - line_byte_count);
  } while (count < 0 && errno == EINTR);
  line_position = 0;
  line_length = 0;
  if (count <= 0) {
    at_end = true;
    // A character cut off by the end of input.
    if (line_byte_count > 0) line_characters[line_length++] = '?';
    line_byte_count = 0;
    return;
  }
  std::size_t available = line_byte_count + static_cast<std::size_t>(count);
  bool ends_line = line_bytes[available - 1] == '\n';
  std::size_t position = 0;
  while (position < available) {
    std::size_t used = 0;
    int cp437 = decode_typed_character(line_bytes + position, available - position, used);
    if (cp437 < 0) break;
    if (keeps_line_character(cp437))
      line_characters[line_length++] = static_cast<unsigned char>(cp437);
    position += used;
  }
  line_byte_count = available - position;
  std::memmove(line_bytes, line_bytes + position, line_byte_count);
  if (ends_line && isatty(input_fd) == 1) note_line_echoed();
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
      case '\n': return KEY_ENTER;
      case 0x7F:
      case 0x08: return KEY_BACKSPACE;
      case 0x00: pending_scan_code = SCAN_NUL; return 0;
      case ESC: {
        int key = read_escape_sequence();
        if (key == LONE_ESCAPE) return KEY_ESCAPE;
        if (key == UNKNOWN_SEQUENCE) {
          if (at_end) return INPUT_END;
          continue;  // swallowed whole; wait for a real key
        }
        pending_scan_code = key;
        return 0;
      }
      default:
        if (byte >= 0x80) return read_typed_character(byte);
        return byte;
    }
  }
}

int read_line_character() {
  while (line_position == line_length) {
    if (at_end) return INPUT_END;
    fill_line_buffer();
  }
  return line_characters[line_position++];
}

void set_input_fd(int fd) {
  input_fd = fd;
  at_end = false;
  pending_scan_code = -1;
  pushed_back = -1;
  line_byte_count = 0;
  line_position = 0;
  line_length = 0;
  line_escape = LineEscape::none;
}
