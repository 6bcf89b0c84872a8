// Keys and typed lines share one buffer: what a line read took beyond its
// line end (a pipe, a paste) is the next key's, and a byte a key read gives
// back is the next line's. Lines are read in chunks, like stdio's stdin; a
// key goes to the descriptor only when no key byte is waiting, and then for
// one byte, so that whatever follows it stays in the kernel for the next
// reader.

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

constexpr std::size_t INPUT_CHUNK = 4096;
constexpr std::size_t LONGEST_CHARACTER = 4;
// The longest rest of a line held back from keys: a key read needs room for
// a whole character after it.
constexpr std::size_t LONGEST_LINE_REST = INPUT_CHUNK - LONGEST_CHARACTER;

int input_fd = 0;
bool at_end = false;
int pending_scan_code = -1;

// The bytes read from the descriptor and not yet taken, by keys or by lines
// alike; a line is decoded as it is taken.
char input_bytes[INPUT_CHUNK];
std::size_t input_position = 0;
std::size_t input_count = 0;

// A field that filled up ends inside its line; the rest of that line is the
// next field's, as on a terminal, and a key read takes what follows it.
bool line_in_progress = false;
// During a key read: how many of the bytes waiting are that rest.
std::size_t line_rest_held = 0;

// The characters of typed lines read as '?', named, until taken.
char replaced_names[128];

// The key sequence the typed line stream is in, which may run over from
// one read to the next.
bool in_line_sequence = false;
EscapeSequence line_sequence;

std::size_t bytes_waiting() { return input_count - input_position; }

// Reads up to wanted more bytes after those waiting, again when a signal
// interrupts; false at the end of input, which then stays. Callers leave
// room for a whole character.
bool read_more(std::size_t wanted) {
  if (at_end) return false;
  input_count = bytes_waiting();
  std::memmove(input_bytes, input_bytes + input_position, input_count);
  input_position = 0;
  std::size_t room = INPUT_CHUNK - input_count;
  ssize_t count;
  do {
    count = read(input_fd, input_bytes + input_count, wanted < room ? wanted : room);
  } while (count < 0 && errno == EINTR);
  if (count <= 0) {
    at_end = true;
    return false;
  }
  input_count += static_cast<std::size_t>(count);
  return true;
}

// How many of the bytes waiting are the rest of the line in progress, its
// line end included. On a terminal the rest comes with a later line read;
// from a pipe or a file it is read on now, so that no key takes it. A rest
// too long to hold is given up to the keys.
std::size_t line_rest() {
  if (!line_in_progress) return 0;
  for (;;) {
    const char* start = input_bytes + input_position;
    std::size_t waiting = bytes_waiting();
    if (const void* end = std::memchr(start, '\n', waiting)) {
      waiting = static_cast<std::size_t>(static_cast<const char*>(end) - start) + 1;
    } else if (waiting <= LONGEST_LINE_REST && isatty(input_fd) != 1 && read_more(INPUT_CHUNK)) {
      continue;
    }
    return waiting <= LONGEST_LINE_REST ? waiting : 0;
  }
}

// The bytes of keys: those waiting after the rest of the line in progress.
const char* key_bytes() { return input_bytes + input_position + line_rest_held; }
std::size_t key_bytes_waiting() { return bytes_waiting() - line_rest_held; }

// Takes count key bytes out of the buffer; the rest of the line stays.
void take_key_bytes(std::size_t count) {
  std::memmove(input_bytes + input_position + count, input_bytes + input_position, line_rest_held);
  input_position += count;
}

// One more byte of a key if it comes within the escape wait.
bool read_byte_within_wait() {
  if (at_end) return false;
  pollfd wanted{input_fd, POLLIN, 0};
  int ready;
  do {
    ready = poll(&wanted, 1, ESCAPE_WAIT_MS);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && read_more(1);
}

// The next key byte, left waiting, if one is there or comes within the
// escape wait; -1 if not.
int following_byte() {
  if (key_bytes_waiting() == 0 && !read_byte_within_wait()) return -1;
  return static_cast<unsigned char>(key_bytes()[0]);
}

// The character typed in the locale's set that the key bytes start with;
// what does not come within the escape wait cuts it short.
int take_typed_character() {
  for (;;) {
    std::size_t used = 0;
    int cp437 = decode_typed_character(key_bytes(), key_bytes_waiting(), used);
    if (cp437 >= 0) {
      take_key_bytes(used);
      return cp437;
    }
    // Every key byte waiting belongs to the character.
    if (!read_byte_within_wait()) {
      take_key_bytes(key_bytes_waiting());
      return '?';
    }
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

// Reads one more chunk of typed lines after the bytes waiting; false at the
// end of input.
bool read_more_lines() {
  flush_console();
  ReadingModeGuard line_edit(input_fd, ReadingMode::line_edit);
  if (!read_more(INPUT_CHUNK)) return false;
  if (input_bytes[input_count - 1] == '\n' && isatty(input_fd) == 1) note_line_echoed();
  return true;
}

}  // namespace

int read_platform_key() {
  if (pending_scan_code >= 0) {
    int scan_code = pending_scan_code;
    pending_scan_code = -1;
    return scan_code;
  }
  if (at_end && bytes_waiting() == 0) return INPUT_END;
  flush_console();
  ReadingModeGuard key_mode(input_fd, ReadingMode::keys);
  line_rest_held = line_rest();
  for (;;) {
    // A byte at a time: on a terminal, what is typed ahead for the next
    // field stays in the kernel, to be edited and echoed there.
    if (key_bytes_waiting() == 0 && !read_more(1)) return INPUT_END;
    int byte = static_cast<unsigned char>(key_bytes()[0]);
    if (byte >= 0x80) return take_typed_character();
    take_key_bytes(1);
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
        while (step == GOES_ON && (next = following_byte()) >= 0) {
          step = next_in_sequence(sequence, next);
          // A byte that is no part of the sequence after a lone Escape is a
          // key of its own; any other is swallowed with the sequence.
          if (step != NOT_PART || sequence.phase != Phase::escape) take_key_bytes(1);
        }
        if (sequence.phase == Phase::escape) return 27;
        if (step >= 0) {
          pending_scan_code = step;
          return 0;
        }
        continue;  // unknown, broken off or cut short: swallowed whole
      }
      default: return byte;
    }
  }
}

int read_line_character() {
  for (;;) {
    std::size_t used = 0;
    const char* typed = input_bytes + input_position;
    int cp437 = decode_typed_character(typed, bytes_waiting(), used);
    if (cp437 >= 0) {
      if (is_replaced_character(typed, used, cp437))
        name_typed_character(typed, used, false, false, replaced_names, sizeof replaced_names);
      input_position += used;
      line_in_progress = cp437 != '\n';
      if (keeps_line_character(cp437)) return cp437;
    } else if (at_end || !read_more_lines()) {
      bool cut_off = bytes_waiting() > 0;  // a character cut off by the end
      if (cut_off)
        name_typed_character(typed, bytes_waiting(), false, false, replaced_names,
                             sizeof replaced_names);
      input_position = input_count;
      return cut_off ? '?' : INPUT_END;
    }
  }
}

const char* take_replaced_line_characters() {
  static char taken[sizeof replaced_names];
  std::memcpy(taken, replaced_names, sizeof taken);
  replaced_names[0] = '\0';
  return taken;
}

bool input_is_terminal() { return isatty(input_fd) == 1; }

void end_input() {
  at_end = true;
  input_position = input_count = 0;
  pending_scan_code = -1;
}

void set_input_fd(int fd) {
  input_fd = fd;
  at_end = false;
  pending_scan_code = -1;
  input_position = 0;
  input_count = 0;
  line_in_progress = false;
  line_rest_held = 0;
  in_line_sequence = false;
}
