// The console writer.
//
// The sequences that reach a terminal, from write_console_sequence, which
// writes each as it goes out (no format):
//
//   "\033[%dm"      attribute (0, 1, 5, 32, 33, 43); under NO_COLOR the
//                   colours (30-37, 40-47) are not sent, bold and blink are
//   "\033[2J"       erase display, followed by "\033[H" (Linux terminals
//                   leave the cursor where it was on erase)
//   "\033[%d;%df"   cursor position, row then column
//   "\033[%dC"      cursor forward n columns
//   "\033[%dD"      cursor back n columns
//
// On a terminal at least 80 columns wide, a blank that would land on a
// cell already blank is left out: after an erase of the whole screen with
// no attribute in force, on the rows the cursor reaches by line feeds and
// right of what was drawn there, while no attribute is in force. Those
// left out before a character, a sequence or a wait go as one "\033[%dC"
// (or as the blanks, when they are shorter); those before a line end, not
// at all. A typed line, a write to standard error, a stop and a resume make
// the screen unknown until the next erase.
//
// In text, CR LF follows a character that lands in column 80 (the DOS
// console's wrap, whatever the terminal's width); "\n" becomes CR LF, "\r"
// stays a lone CR and a tab becomes spaces by the tab counter. A break
// sends "\033[0m" and CR LF, a stop "\033[0m" and the resume the attributes
// in force again, from the handlers in terminal.cpp.
//
// Off a terminal (a pipe, a file, cron's mail), and on one that cannot draw
// (TERM unset, empty or "dumb"), no sequence and no CR is sent,
// "\n" is LF and nothing wraps. Each line is composed by column, as the
// screen row would show it, and sent when it ends or at a flush:
//
//   attributes      nothing
//   "\033[2J"       ends a line holding text
//   "\033[%d;%df"   ends a line holding text; the next text starts at the
//                   column (spaces before it)
//   "\033[%dC"      moves along the line: text lands over what is there, or
//                   after spaces, so the action prompt's bold letters land
//                   on the same letters and the prompt reads once
//   "\033[%dD"      ends the line: only the input field moves back, into the
//                   frame it has drawn, and what is typed there is no output
//   "\r"            back to column 1 of the same line
//
// Text for a column already sent (after a flush) starts a new line; a typed
// line's Enter and the exit end the line. The tab counter counts the
// sequences as written either way, so the columns of the text do not change.

#include "platform/console_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"

namespace {

constexpr int SCREEN_WIDTH = 80;
constexpr unsigned TAB_WIDTH = 8;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t LONGEST_FORM = sizeof(TerminalForm::bytes);
// A plain line longer than this is broken there; the system writes none.
constexpr int LINE_CELLS = 512;
constexpr char ESC = '\033';
constexpr char SPACES[] = "        ";

// Slack after the buffer so a form is copied whole, then its length counted.
char output[OUTPUT_BUFFER_SIZE + LONGEST_FORM];
// The bytes of output that are complete: a signal handler may send them.
std::atomic<std::size_t> filled{0};
// Set while the buffer is being written, so a handler does not send it twice.
volatile std::sig_atomic_t draining = 0;

const TerminalForm* forms = nullptr;
int column = 1;
unsigned tab_counter = 0;

// What a signal handler must know of the terminal: whether anything went to
// it, and the attribute sequences sent since the last reset, for a resume.
// Each is written before its length or flag, which a handler reads.
volatile std::sig_atomic_t written_to_terminal = 0;
char attributes_in_force[64];
volatile std::sig_atomic_t attributes_length = 0;

constexpr char RESET_ATTRIBUTES[] = "\033[0m";
// The attributes reset, then a new line: the shell's prompt must not land
// in the middle of a line, on a yellow box.
constexpr char LEAVE_TERMINAL[] = "\033[0m\r\n";

ConsoleSink sink = nullptr;
bool plain = false;
bool colour = true;
bool each_write = false;
bool initialized = false;
// The errno of the first failed write to standard output; what follows it
// is dropped, and the end of the run tells it.
int output_error = 0;
// Standard output is a terminal, drawn on or, when it cannot draw, written
// to in plain text.
bool on_terminal = false;

// What the writer knows of the screen, so that a blank that would land on
// a cell already blank is left out: the cells of the cursor's row from
// blank_from on are as an erase left them, with no attribute (NONE_BLANK:
// none known), and every row below the cursor is, or is made by a scroll
// with the pen in force when the cursor reaches it. Known from an erase of
// the whole screen with no attribute in force; typed lines, other writers
// and a stop make it unknown again. The pen is taken to hold no attribute
// at the start, as a shell leaves it.
constexpr int NONE_BLANK = INT_MAX;
int blank_from = NONE_BLANK;
bool rows_below_blank = false;
bool screen_untouched = false;  // nothing drawn since that erase
bool pen_plain = true;          // no attribute in force
// Blanks left out just before the cursor, not sent yet: sent as a cursor
// move (or as blanks when those are shorter) before anything else goes.
int skipped = 0;
// Whether blanks are left out at all: not on a terminal narrower than 80
// columns, where the blanks of a row would wrap and a cursor move stops.
bool skip_blanks = false;
// Set by the handlers of a stop and a resume: the shell had the screen.
volatile std::sig_atomic_t screen_changed = 0;

// TERM unset, empty or "dumb" (an editor's shell buffer, a screen reader's
// line view): a terminal that moves no cursor and shows no attribute.
bool terminal_draws() {
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

char* output_end() { return output + filled.load(std::memory_order_relaxed); }

void commit(char* end) {
  filled.store(static_cast<std::size_t>(end - output), std::memory_order_release);
}

void drain() {
  std::size_t count = filled.load(std::memory_order_relaxed);
  if (count == 0) return;
  if (sink != nullptr) {
    sink(output, count);
  } else {
    written_to_terminal = 1;
    draining = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (output_error == 0 && !write_all(STDOUT_FILENO, output, count)) output_error = errno;
  }
  filled.store(0, std::memory_order_relaxed);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  draining = 0;
}

// Room for count more bytes, draining first when they would not fit.
char* room_for(std::size_t count) {
  if (filled.load(std::memory_order_relaxed) + count > OUTPUT_BUFFER_SIZE) drain();
  return output_end();
}

// Room for count more bytes after out, the buffer drained first when they
// would not fit; where they go.
char* room_after(char* out, std::size_t count) {
  if (out + count <= output + OUTPUT_BUFFER_SIZE) return out;
  commit(out);
  drain();
  return output;
}

void forget_screen() {
  blank_from = NONE_BLANK;
  rows_below_blank = false;
  screen_untouched = false;
  skipped = 0;
}

// The longest form of the blanks left out: ESC "[79C".
constexpr std::size_t SKIP_LONGEST = 5;

// The blanks left out, as a cursor move forward, or as blanks when those
// are no longer; the pen holds no attribute, so a blank is as a blank cell.
char* put_skipped(char* out) {
  if (skipped <= 4) {
    std::memcpy(out, SPACES, 4);
    out += skipped;
  } else {
    *out++ = ESC;
    *out++ = '[';
    if (skipped >= 10) *out++ = static_cast<char>('0' + skipped / 10);
    *out++ = static_cast<char>('0' + skipped % 10);
    *out++ = 'C';
  }
  skipped = 0;
  return out;
}

void send_skipped() {
  if (skipped == 0) return;
  char* out = room_for(SKIP_LONGEST);
  commit(put_skipped(out));
}

// The first column from which a blank may be left out.
int skip_from() { return skip_blanks && pen_plain ? blank_from : NONE_BLANK; }

// The cursor went down a row: the row is blank if no row below was drawn
// on, unless a scroll made it with an attribute in force.
void enter_next_row() {
  skipped = 0;
  blank_from = rows_below_blank && pen_plain ? 1 : NONE_BLANK;
  screen_untouched = screen_untouched && pen_plain;
}

// What a byte is, as bits; a run of text stops at the bytes of the classes
// given (a format's text at all but TRANSLATED, memo data at fewer).
constexpr unsigned char LINE_END = 1;     // "\n"
constexpr unsigned char LAYOUT = 2;       // "\t", "\r": layout in the system's own text only
constexpr unsigned char TERMINATOR = 4;   // NUL
constexpr unsigned char CONVERSION = 8;   // "%"
constexpr unsigned char TRANSLATED = 16;  // its form is not the byte itself
unsigned char byte_class[256];

constexpr unsigned char FORMAT_TEXT = LINE_END | LAYOUT | TERMINATOR | CONVERSION;
constexpr unsigned char DATA_STRING = LINE_END | TERMINATOR;  // a "%s"
// A counted run: a "%c" (which may be NUL), a number, a conversion as written.
constexpr unsigned char COUNTED = LINE_END;

// Printable ASCII is its own form in every character set the system meets
// (init_console_writer checks it): a run of it is copied as it is, tested
// eight bytes at a time, with no look-up per byte.
bool ascii_as_is = false;

constexpr uint64_t ONES = 0x0101010101010101u;
constexpr uint64_t HIGH_BITS = 0x8080808080808080u;

// Whether every byte of word is printable ASCII from LOWEST on (a blank or
// the first character after it), and not "%" where a "%" stops the run (a
// format's text). Each test is exact for "any byte".
template <bool PERCENT_STOPS, unsigned char LOWEST>
inline bool all_printable(uint64_t word) {
  uint64_t below_lowest = (word - ONES * LOWEST) & ~word;
  uint64_t above_tilde = (word + ONES * 0x01) | word;  // DEL and the high half
  uint64_t found = below_lowest | above_tilde;
  if (PERCENT_STOPS) {
    uint64_t percent = word ^ (ONES * '%');
    found |= (percent - ONES) & ~percent;
  }
  return (found & HIGH_BITS) == 0;
}

// Copies the printable ASCII from LOWEST on (and not "%" where it stops
// the run) at the start of the first count bytes to out, as it is tested;
// returns how many.
template <unsigned char STOP, unsigned char LOWEST = ' '>
[[gnu::always_inline]] inline std::size_t copy_printable_run(char* out, const char* bytes,
                                                             std::size_t count) {
  constexpr bool PERCENT_STOPS = (STOP & CONVERSION) != 0;
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + i, 8);
    if (!all_printable<PERCENT_STOPS, LOWEST>(word)) break;
    std::memcpy(out + i, &word, 8);
  }
  for (; i < count; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < LOWEST || byte > 0x7E || (PERCENT_STOPS && byte == '%')) break;
    out[i] = static_cast<char>(byte);
  }
  return i;
}

// How many blanks bytes[at, count) starts with, up to column 79 from
// column: counted eight at a time where eight fit.
inline std::size_t leading_blanks(const char* bytes, std::size_t at, std::size_t count,
                                  int column) {
  std::size_t i = at;
  uint64_t word;
  while (count - i >= 8 && SCREEN_WIDTH - column >= 8 &&
         (std::memcpy(&word, bytes + i, 8), word == ONES * ' ')) {
    i += 8;
    column += 8;
  }
  while (i < count && column < SCREEN_WIDTH && bytes[i] == ' ') {
    ++i;
    ++column;
  }
  return i - at;
}

// ---- Plain text ------------------------------------------------------------

// The plain line being composed, by column (code page 437 bytes), how many
// of its columns are in the output buffer already, and whether any of them
// needs translating.
unsigned char line_cells[LINE_CELLS];
int line_length = 0;
int line_sent = 0;
unsigned char line_classes = 0;

// Translates the columns of the line not yet sent into the output buffer.
void send_line_cells(bool with_line_end) {
  char* out = room_for(LINE_CELLS * LONGEST_FORM + 1);
  if ((line_classes & TRANSLATED) == 0) {
    std::memcpy(out, line_cells + line_sent, static_cast<std::size_t>(line_length - line_sent));
    out += line_length - line_sent;
  } else {
    for (int i = line_sent; i < line_length; ++i) {
      const TerminalForm& form = forms[line_cells[i]];
      std::memcpy(out, form.bytes, LONGEST_FORM);
      out += form.length;
    }
  }
  if (with_line_end) *out++ = '\n';
  commit(out);
  line_sent = line_length;
}

void end_plain_line() {
  send_line_cells(true);
  line_length = 0;
  line_sent = 0;
  line_classes = 0;
}

void end_plain_line_holding_text() {
  if (line_length > 0) end_plain_line();
}

// Puts one byte in the line at the cursor's column.
void put_plain_cell(unsigned char byte) {
  int index = column - 1;
  if (index < line_sent || index >= LINE_CELLS) {
    end_plain_line();
    index = 0;
  }
  while (line_length < index) line_cells[line_length++] = ' ';
  line_cells[index] = byte;
  line_classes |= byte_class[byte];
  if (index == line_length) ++line_length;
  column = index + 2;
}

// Puts bytes one column each, up to count or a byte of a class in STOP;
// returns how many it put.
template <unsigned char STOP>
std::size_t put_plain_cells(const char* bytes, std::size_t count) {
  std::size_t i = 0;
  // Text added at the line's end, the usual case, is copied as it is looked
  // at; anywhere else it goes a cell at a time.
  if (column - 1 == line_length) {
    std::size_t room = static_cast<std::size_t>(LINE_CELLS - line_length);
    std::size_t last = count < room ? count : room;
    unsigned char* cells = line_cells + line_length;
    unsigned char classes = 0;
    for (; i < last; ++i) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      unsigned char kind = byte_class[byte];
      if ((kind & STOP) != 0) break;
      classes |= kind;
      cells[i] = byte;
    }
    line_length += static_cast<int>(i);
    column += static_cast<int>(i);
    line_classes |= classes;
  }
  for (; i < count && (byte_class[static_cast<unsigned char>(bytes[i])] & STOP) == 0; ++i)
    put_plain_cell(static_cast<unsigned char>(bytes[i]));
  tab_counter += static_cast<unsigned>(i);
  return i;
}

// ---- Terminal text ---------------------------------------------------------

// As put_plain_cells, to the terminal: each byte as its form, and the wrap
// after column 80; a blank on a blank cell is left out. State is kept in
// locals for the loop.
template <unsigned char STOP>
std::size_t put_terminal_cells(const char* bytes, std::size_t count) {
  char* out = output_end();
  int at_column = column;
  int from = skip_from();
  std::size_t i = 0;
  for (; i < count; ++i) {
    out = room_after(out, SKIP_LONGEST + LONGEST_FORM + 2 + SCREEN_WIDTH);
    if (ascii_as_is && at_column < SCREEN_WIDTH && at_column < from) {
      // Up to column 79, and before any blank cell: the character in
      // column 80 takes the wrap below, a blank the test for a blank cell.
      auto columns = static_cast<std::size_t>(std::min(SCREEN_WIDTH, from) - at_column);
      std::size_t run = copy_printable_run<STOP>(out, bytes + i, std::min(count - i, columns));
      if (run > 0) {
        out += run;
        at_column += static_cast<int>(run);
        i += run;
        screen_untouched = false;
        if (at_column > blank_from) blank_from = at_column;
        if (i == count) break;
      }
    } else if (ascii_as_is && at_column < SCREEN_WIDTH) {
      // On blank cells: the blanks counted, the other characters copied.
      std::size_t before = i;
      for (;;) {
        std::size_t blanks = leading_blanks(bytes, i, count, at_column);
        skipped += static_cast<int>(blanks);
        at_column += static_cast<int>(blanks);
        i += blanks;
        if (i == count || at_column >= SCREEN_WIDTH) break;
        auto next = static_cast<unsigned char>(bytes[i]);
        if (next <= ' ' || next > 0x7E || ((STOP & CONVERSION) != 0 && next == '%')) break;
        if (skipped != 0) out = put_skipped(out);
        auto columns = static_cast<std::size_t>(SCREEN_WIDTH - at_column);
        std::size_t run =
            copy_printable_run<STOP, '!'>(out, bytes + i, std::min(count - i, columns));
        out += run;
        at_column += static_cast<int>(run);
        i += run;
        blank_from = at_column;
        screen_untouched = false;
      }
      from = skip_from();
      if (i == count) break;
      if (i != before) {
        // The byte at i takes the path below, after the loop's step.
        --i;
        continue;
      }
    }
    auto byte = static_cast<unsigned char>(bytes[i]);
    if ((byte_class[byte] & STOP) != 0) break;
    if (byte == ' ' && at_column >= from) {
      ++skipped;
    } else {
      if (skipped != 0) out = put_skipped(out);
      const TerminalForm& form = forms[byte];
      std::memcpy(out, form.bytes, LONGEST_FORM);
      out += form.length;
      screen_untouched = false;
      if (at_column >= blank_from) {
        blank_from = at_column + 1;
        from = skip_from();
      }
    }
    if (at_column >= SCREEN_WIDTH) {
      *out++ = '\r';  // the wrap; the tab counter does not see it
      *out++ = '\n';
      at_column = 1;
      enter_next_row();
      from = skip_from();
    } else {
      ++at_column;
    }
  }
  commit(out);
  column = at_column;
  tab_counter += static_cast<unsigned>(i);
  return i;
}

// The decimal digits of value into text, with a "-" before a negative one;
// returns their count. Written out here, as a due memo's days and every
// sequence take them.
std::size_t put_decimal(char* text, long value) {
  // Attributes, columns and days: nearly always one or two digits.
  if (value >= 0 && value < 100) {
    if (value < 10) {
      text[0] = static_cast<char>('0' + value);
      return 1;
    }
    text[0] = static_cast<char>('0' + value / 10);
    text[1] = static_cast<char>('0' + value % 10);
    return 2;
  }
  char digits[24];
  std::size_t count = 0;
  unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  std::size_t length = 0;
  if (value < 0) text[length++] = '-';
  while (count > 0) text[length++] = digits[--count];
  return length;
}

// How many bytes put_decimal writes for value.
std::size_t decimal_length(long value) {
  std::size_t length = value < 0 ? 2 : 1;
  unsigned long magnitude =
      value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  while (magnitude >= 10) {
    magnitude /= 10;
    ++length;
  }
  return length;
}

// ---- Formatting ------------------------------------------------------------

template <unsigned char STOP>
std::size_t put_cells(const char* bytes, std::size_t count) {
  return plain ? put_plain_cells<STOP>(bytes, count) : put_terminal_cells<STOP>(bytes, count);
}

// Up to a tab's worth of spaces; at the plain line's end, the listing's
// usual case, a memset of a known short length.
inline void put_spaces(unsigned count) {
  auto columns = static_cast<int>(count);
  if (plain && column - 1 == line_length && line_length + columns <= LINE_CELLS) {
    std::memset(line_cells + line_length, ' ', count);
    line_length += columns;
    column += columns;
    tab_counter += count;
  } else if (!plain && column >= skip_from() && column + columns <= SCREEN_WIDTH) {
    // On blank cells, before column 80: only counted.
    skipped += columns;
    column += columns;
    tab_counter += count;
  } else {
    put_cells<0>(SPACES, count);
  }
}

// Puts text up to count bytes or a NUL or "%" in STOP, with "\n" and the
// LAYOUT bytes in STOP acting as on the console; returns the bytes taken.
template <unsigned char STOP>
std::size_t put_any_text(const char* bytes, std::size_t count) {
  std::size_t i = 0;
  for (;;) {
    i += put_cells<STOP>(bytes + i, count - i);
    if (i == count || bytes[i] == '\0' || bytes[i] == '%') return i;
    char byte = bytes[i++];
    if (byte == '\t') {
      put_spaces(TAB_WIDTH - tab_counter % TAB_WIDTH);
      continue;
    }
    if (plain) {
      if (byte == '\n') end_plain_line();
    } else {
      char* out = room_for(2);
      *out++ = '\r';
      skipped = 0;
      if (byte == '\n') {
        *out++ = '\n';
        enter_next_row();
      }
      commit(out);
    }
    column = 1;
    tab_counter = 0;
  }
}

// As put_any_text, on a terminal, for text that goes on over blank cells
// (a listing, a report): blanks and a tab's blanks counted, printable
// ASCII put, line ends taken, in one loop while the cells stay known blank
// and the cursor short of column 80; the rest goes the general way.
template <unsigned char STOP>
std::size_t put_terminal_text(const char* bytes, std::size_t count) {
  std::size_t i = 0;
  if (ascii_as_is && column >= skip_from()) {
    constexpr bool PERCENT_STOPS = (STOP & CONVERSION) != 0;
    char* out = output_end();
    int at_column = column;
    unsigned counter = tab_counter;
    while (i < count && at_column < SCREEN_WIDTH) {
      auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == ' ') {
        std::size_t blanks = leading_blanks(bytes, i, count, at_column);
        skipped += static_cast<int>(blanks);
        at_column += static_cast<int>(blanks);
        counter += static_cast<unsigned>(blanks);
        i += blanks;
      } else if (byte > ' ' && byte < 0x7F && !(PERCENT_STOPS && byte == '%')) {
        out = room_after(out, SKIP_LONGEST + SCREEN_WIDTH);
        if (skipped != 0) out = put_skipped(out);
        // Up to column 79: the character in column 80 takes the wrap.
        auto columns = static_cast<std::size_t>(SCREEN_WIDTH - at_column);
        std::size_t run =
            copy_printable_run<STOP, '!'>(out, bytes + i, std::min(count - i, columns));
        out += run;
        i += run;
        at_column += static_cast<int>(run);
        counter += static_cast<unsigned>(run);
        blank_from = at_column;
        screen_untouched = false;
      } else if (byte == '\t' && (STOP & LAYOUT) != 0) {
        auto spaces = static_cast<int>(TAB_WIDTH - counter % TAB_WIDTH);
        if (at_column + spaces > SCREEN_WIDTH) break;
        skipped += spaces;
        at_column += spaces;
        counter += static_cast<unsigned>(spaces);
        ++i;
      } else if (byte == '\n') {
        out = room_after(out, 2);
        *out++ = '\r';
        *out++ = '\n';
        enter_next_row();
        at_column = 1;
        counter = 0;
        ++i;
        if (at_column < skip_from()) break;
      } else {
        break;
      }
    }
    commit(out);
    column = at_column;
    tab_counter = counter;
  }
  if (i == count ||
      (byte_class[static_cast<unsigned char>(bytes[i])] & STOP & (TERMINATOR | CONVERSION)) != 0)
    return i;
  return i + put_any_text<STOP>(bytes + i, count - i);
}

// As put_any_text, for plain text that goes on at its line's end, the
// usual case (a listing, a report): characters, tabs and line ends taken
// in one loop; the rest (a cursor move, a CR, a line too long for its
// cells) goes the general way.
template <unsigned char STOP>
std::size_t put_text(const char* bytes, std::size_t count) {
  if (!plain) return put_terminal_text<STOP>(bytes, count);
  const auto* from = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = from + count;
  while (from != end && column - 1 == line_length) {
    // Every cell put, a character or a tab's blank, counts one on the tab
    // counter.
    unsigned char* const start = line_cells + line_length;
    unsigned char* to = start;
    unsigned char classes = 0;
    for (;;) {
      std::size_t room = static_cast<std::size_t>(line_cells + LINE_CELLS - to);
      const unsigned char* last = from + std::min(static_cast<std::size_t>(end - from), room);
      if (ascii_as_is) {
        // Printable ASCII, eight bytes at a time.
        constexpr bool PERCENT_STOPS = (STOP & CONVERSION) != 0;
        while (last - from >= 8) {
          uint64_t word;
          std::memcpy(&word, from, 8);
          if (!all_printable<PERCENT_STOPS, ' '>(word)) break;
          std::memcpy(to, &word, 8);
          from += 8;
          to += 8;
        }
      }
      while (from != last) {
        unsigned char kind = byte_class[*from];
        if ((kind & STOP) != 0) break;
        classes |= kind;
        *to++ = *from++;
      }
      if (from == last || *from != '\t') break;
      auto counted = tab_counter + static_cast<unsigned>(to - start);
      auto spaces = static_cast<std::size_t>(TAB_WIDTH - counted % TAB_WIDTH);
      if (spaces > static_cast<std::size_t>(line_cells + LINE_CELLS - to)) break;
      std::memset(to, ' ', spaces);
      to += spaces;
      ++from;
    }
    auto put = static_cast<int>(to - start);
    line_length += put;
    column += put;
    tab_counter += static_cast<unsigned>(put);
    line_classes |= classes;
    if (from == end || *from != '\n') break;
    end_plain_line();
    column = 1;
    tab_counter = 0;
    ++from;
  }
  auto taken = static_cast<std::size_t>(from - reinterpret_cast<const unsigned char*>(bytes));
  // The end, or a conversion's "%" or the terminator: the caller's.
  if (taken == count || (byte_class[*from] & STOP & (TERMINATOR | CONVERSION)) != 0) return taken;
  return taken + put_any_text<STOP>(bytes + taken, count - taken);
}

// Blanks before a text of length bytes, right-aligned in width columns.
void pad(std::size_t width, std::size_t length) {
  while (width > length) {
    auto spaces = static_cast<unsigned>(std::min<std::size_t>(width - length, TAB_WIDTH));
    put_spaces(spaces);
    length += spaces;
  }
}

// The conversions the system writes: %s %c %d %i %u with an optional width,
// and %%. Anything else is shown as it was written.
void format_into(const char* format, va_list arguments) {
  // Counted, so that a run is read eight bytes at a time only within it.
  const char* end = format + std::strlen(format);
  for (const char* p = format;;) {
    p += put_text<FORMAT_TEXT>(p, static_cast<std::size_t>(end - p));
    if (*p == '\0') return;
    const char* start = p++;
    std::size_t width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<std::size_t>(*p++ - '0');
    char number[16];
    switch (*p) {
      case 'd':
      case 'i':
      case 'u': {
        long value = *p == 'u' ? static_cast<long>(va_arg(arguments, unsigned))
                               : static_cast<long>(va_arg(arguments, int));
        std::size_t length = put_decimal(number, value);
        pad(width, length);
        put_text<COUNTED>(number, length);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        std::size_t length = std::strlen(text);
        pad(width, length);
        put_text<DATA_STRING>(text, length);
        break;
      }
      case 'c': {
        char byte = static_cast<char>(va_arg(arguments, int));
        pad(width, 1);
        if (plain && byte != '\n') {
          // One cell wherever the cursor is: the action prompt's keys land
          // over their letters.
          put_plain_cell(static_cast<unsigned char>(byte));
          ++tab_counter;
        } else {
          put_text<COUNTED>(&byte, 1);
        }
        break;
      }
      case '%': put_text<COUNTED>(p, 1); break;
      case '\0': put_text<COUNTED>(start, static_cast<std::size_t>(p - start)); return;
      default: put_text<COUNTED>(start, static_cast<std::size_t>(p + 1 - start)); break;
    }
    ++p;
  }
}

// ---- Sequences -------------------------------------------------------------

// An attribute sequence sent: a resume after a stop sends again those sent
// since the last reset.
void note_attribute(const char* sequence, std::size_t length) {
  if (length == sizeof RESET_ATTRIBUTES - 1 &&
      std::memcmp(sequence, RESET_ATTRIBUTES, length) == 0) {
    attributes_length = 0;
    return;
  }
  auto used = static_cast<std::size_t>(attributes_length);
  if (used + length > sizeof attributes_in_force) return;
  std::memcpy(attributes_in_force + used, sequence, length);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  attributes_length = static_cast<std::sig_atomic_t>(used + length);
}

int clamp_column(long value) {
  long last = plain ? LINE_CELLS : SCREEN_WIDTH;
  if (value < 1) return 1;
  if (value > last) return static_cast<int>(last);
  return static_cast<int>(value);
}

bool is_colour(long attribute) {
  return (attribute >= 30 && attribute <= 37) || (attribute >= 40 && attribute <= 47);
}

// One sequence, ESC "[" first (";" second) final: counted by the tab
// counter, sent unless it is plain text or a colour under NO_COLOR, and
// followed by the cursor.
void put_sequence(char final, int first, int second) {
  if (plain && final == 'm') {
    // An attribute in plain text moves nothing: "[", its digits and "m"
    // counted, as written.
    tab_counter += static_cast<unsigned>(2 + decimal_length(first));
    if (second != NO_PARAMETER) tab_counter += static_cast<unsigned>(1 + decimal_length(second));
    return;
  }
  // A parameter's sign is no digit: the cursor reads the digits alone.
  long numbers[2] = {std::labs(first), second == NO_PARAMETER ? 0 : std::labs(second)};
  bool sent = !plain && !(final == 'm' && !colour && is_colour(numbers[0]));
  char bytes[64];
  std::size_t length = 0;
  if (sent) {
    bytes[length++] = ESC;
    bytes[length++] = '[';
    length += put_decimal(bytes + length, first);
    if (second != NO_PARAMETER) {
      bytes[length++] = ';';
      length += put_decimal(bytes + length, second);
    }
    bytes[length++] = final;
  } else {
    // Only its length counts, as it would have been written.
    length = 3 + decimal_length(first);
    if (second != NO_PARAMETER) length += 1 + decimal_length(second);
  }
  // ESC counts nothing; "[", the parameters and the final letter do.
  tab_counter += static_cast<unsigned>(length - 1);

  if (sent) {
    if (final == 'f' || final == 'J')
      skipped = 0;
    else
      send_skipped();
    char* out = room_for(length + 3);
    std::memcpy(out, bytes, length);
    out += length;
    if (final == 'J' && numbers[0] == 2) {
      *out++ = ESC;
      *out++ = '[';
      *out++ = 'H';
    }
    commit(out);
    if (final == 'm') {
      note_attribute(bytes, length);
      pen_plain = numbers[0] == 0;
    } else if (final == 'J') {
      forget_screen();
      // Erased with no attribute in force: every cell is blank.
      if (numbers[0] == 2 && pen_plain) {
        blank_from = 1;
        rows_below_blank = true;
        screen_untouched = true;
      }
    } else if (final == 'f') {
      if (screen_untouched)
        blank_from = 1;
      else
        forget_screen();
    }
  }

  long forward = numbers[0] == 0 ? 1 : numbers[0];
  switch (final) {
    case 'C': column = clamp_column(column + forward); break;
    case 'D':
      if (plain) {
        end_plain_line_holding_text();
        column = 1;
      } else {
        column = clamp_column(column - forward);
      }
      break;
    case 'f':
      if (plain) end_plain_line_holding_text();
      column = clamp_column(numbers[1]);
      break;
    case 'J':
      if (numbers[0] == 2) {
        if (plain) end_plain_line_holding_text();
        column = 1;
      }
      break;
    default: break;
  }
}

// A stop or a resume came: what was drawn may be gone.
void take_screen_change() {
  screen_changed = 0;
  send_skipped();
  forget_screen();
}

// At exit a plain text ends with its line end, as a text file does.
void finish_console() {
  if (plain && line_length > 0) end_plain_line();
  send_skipped();
  drain();
}

}  // namespace

void init_console_writer() {
  flush_console();
  init_charset();
  forms = terminal_forms().data();
  for (int byte = 0; byte < 256; ++byte) {
    const TerminalForm& form = forms[byte];
    bool translated = form.length != 1 || static_cast<unsigned char>(form.bytes[0]) != byte;
    byte_class[byte] = translated ? TRANSLATED : 0;
  }
  ascii_as_is = true;
  for (int byte = 0x20; byte <= 0x7E; ++byte) ascii_as_is = ascii_as_is && byte_class[byte] == 0;
  byte_class[static_cast<unsigned char>('\n')] |= LINE_END;
  byte_class[static_cast<unsigned char>('\r')] |= LAYOUT;
  byte_class[static_cast<unsigned char>('\t')] |= LAYOUT;
  byte_class[0] |= TERMINATOR;
  byte_class[static_cast<unsigned char>('%')] |= CONVERSION;
  column = 1;
  tab_counter = 0;
  forget_screen();
  pen_plain = true;
  screen_changed = 0;
  attributes_length = 0;
  line_length = 0;
  line_sent = 0;
  line_classes = 0;
  if (sink == nullptr) {
    on_terminal = isatty(STDOUT_FILENO) == 1;
    plain = !on_terminal || !terminal_draws();
    const char* no_color = std::getenv("NO_COLOR");
    colour = no_color == nullptr || *no_color == '\0';
    each_write = false;
    winsize size{};
    skip_blanks =
        !plain && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= SCREEN_WIDTH;
  }
  if (!initialized) std::atexit(finish_console);
  initialized = true;
}

void write_console_text_list(const char* format, va_list arguments) {
  if (!initialized) init_console_writer();
  if (screen_changed) take_screen_change();
  format_into(format, arguments);
  if (each_write) drain();
}

void write_console_sequence(char final, int first, int second) {
  if (!initialized) init_console_writer();
  if (screen_changed) take_screen_change();
  put_sequence(final, first, second);
  if (each_write) drain();
}

void flush_console() {
  if (!initialized) return;
  if (plain && line_length > line_sent) send_line_cells(false);
  // The cursor stands where the text left it while the program waits.
  send_skipped();
  drain();
}

bool finish_console_output() {
  if (initialized) finish_console();
  return output_error == 0 || keep_error(output_error);
}

namespace {

// Sends bytes of our own to a terminal the program has written to; nothing
// to do if it fails, as the program is about to die or stop.
void send_from_signal(const char* bytes, std::size_t length) {
  if (sink == nullptr && !plain && written_to_terminal) write_all(STDOUT_FILENO, bytes, length);
}

}  // namespace

void leave_console_from_signal() {
  if (sink == nullptr && !draining) {
    std::size_t count = filled.load(std::memory_order_acquire);
    if (count > 0) {
      written_to_terminal = 1;
      write_all(STDOUT_FILENO, output, count);
      filled.store(0, std::memory_order_relaxed);
    }
  }
  send_from_signal(LEAVE_TERMINAL, sizeof LEAVE_TERMINAL - 1);
  // A terminal that cannot draw gets its line ended all the same.
  if (sink == nullptr && plain && on_terminal && written_to_terminal)
    write_all(STDOUT_FILENO, "\n", 1);
}

void suspend_console_from_signal() {
  screen_changed = 1;
  send_from_signal(RESET_ATTRIBUTES, sizeof RESET_ATTRIBUTES - 1);
}

void resume_console_from_signal() {
  screen_changed = 1;
  send_from_signal(attributes_in_force, static_cast<std::size_t>(attributes_length));
}

void note_line_echoed() {
  if (plain) end_plain_line_holding_text();
  column = 1;
  tab_counter = 0;
  forget_screen();
}

void note_screen_changed() {
  send_skipped();
  forget_screen();
}

void set_console_sink(ConsoleSink new_sink, ConsoleSinkOptions options) {
  flush_console();
  sink = new_sink;
  plain = options.plain;
  on_terminal = !options.plain;
  colour = options.colour;
  each_write = !options.buffered;
  skip_blanks = !options.plain && options.skip_blanks;
  init_console_writer();
}

bool console_is_terminal() {
  if (!initialized) init_console_writer();
  return on_terminal;
}

int console_column() { return column; }

unsigned console_tab_counter() { return tab_counter; }
