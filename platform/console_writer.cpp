// The console writer.
//
// Escape sequences that reach a terminal, all from write_console_sequence,
// in the five formats the system writes:
//
//   "\033[%dm"      select graphic rendition (0, 1, 5, 32, 33, 43); under
//                   NO_COLOR the colours (30-37, 40-47) are not sent, bold
//                   and blink are
//   "\033[2J"       erase display
//   "\033[%d;%df"   cursor position, row then column
//   "\033[%dC"      cursor forward n columns
//   "\033[%dD"      cursor back n columns
//
// What the writer adds of its own:
//
//   "\033[H"        cursor home, right after every "\033[2J" (Linux
//                   terminals leave the cursor where it was on erase)
//   CR LF           after a character lands in column 80: the DOS console's
//                   wrap, whatever the terminal's width
//   CR LF           for every "\n"; a lone "\r" stays a lone CR
//   spaces          for every tab, by the tab counter; no tab is ever sent
//
// Besides, a break or kill while the program runs on a terminal sends
// "\033[0m" from the handler in terminal.cpp, so the shell is not left bold.
//
// Where standard output is no terminal (a pipe, a file, cron's mail) the
// same text goes out plain: no escape sequence, no CR, "\n" as LF and no
// wrap at column 80. The writer composes each line by column, as the screen
// row would show it, and sends it when it ends or at a flush:
//
//   attributes      nothing
//   "\033[2J"       nothing; a line holding text is ended first
//   "\033[%d;%df"   ends a line holding text; the next text starts at the
//                   column (spaces before it)
//   "\033[%dC"      moves along the line: text lands over what is there, or
//                   after spaces; so the action prompt's bold letters land
//                   on the same letters and the prompt reads once
//   "\033[%dD"      ends the line, and the next text starts a line of its
//                   own: only the input field moves back, into the frame it
//                   has drawn, and what is typed there is not part of the
//                   output
//   "\r"            back to column 1 of the same line, sends nothing
//   "\t"            spaces, by the tab counter, as on the terminal
//
// Text that would land in a column already sent (after a flush) starts a
// new line; a typed line's Enter ends the line, and so does the exit. The tab counter counts the
// sequences as the system writes them in every case, so the columns of the
// text do not change.
//
// Nothing else with a control byte is sent: control bytes in text, from the
// formats or from memo data, go out as their code page 437 glyphs.
//
// Output is buffered and leaves in one write when the program is about to
// wait for a key or a line (the readers flush), when the buffer fills, at
// exit, and from a break handler (flush_console_from_signal).

#include "platform/console_writer.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/terminal.h"

namespace {

constexpr int SCREEN_WIDTH = 80;
constexpr unsigned TAB_WIDTH = 8;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t LONGEST_FORM = sizeof(TerminalForm::bytes);
constexpr std::size_t LONGEST_SEQUENCE = 32;
// A plain line longer than this is broken there; the system writes none.
constexpr int LINE_CELLS = 512;
constexpr char ESC = '\033';

// Slack after the buffer so a form is copied whole, then its length counted.
char output[OUTPUT_BUFFER_SIZE + LONGEST_FORM];
// The bytes of output that are complete: a signal handler may send them.
std::atomic<std::size_t> filled{0};
// Set while the buffer is being written, so a handler does not send it twice.
volatile std::sig_atomic_t draining = 0;

const TerminalForm* forms = nullptr;
int column = 1;
unsigned tab_counter = 0;

ConsoleSink sink = nullptr;
bool plain = false;
bool colour = true;
bool each_write = false;
bool initialized = false;
bool exit_flush_registered = false;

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
    note_console_output();
    draining = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    write_all(STDOUT_FILENO, output, count);  // output failures are not reported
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

// ---- Plain text ------------------------------------------------------------

// What a byte is to the plain writer, as bits.
constexpr unsigned char LAYOUT_IN_TEXT = 1;  // "\t", "\r", "\n" in a format
constexpr unsigned char LAYOUT_IN_DATA = 2;  // "\n" in memo data
constexpr unsigned char TRANSLATED = 4;      // its form is not the byte itself
constexpr unsigned char TERMINATOR = 8;      // NUL, the end of a string
constexpr unsigned char CONVERSION = 16;     // "%", where a format's literal text ends
unsigned char byte_class[256];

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

// Puts count bytes; or, with TO_TERMINATOR, a string: a "%s" argument up to
// its NUL, or a format's literal text up to its NUL or its next "%", so that
// each byte is looked at once. Returns the bytes put.
template <bool IS_DATA, bool TO_TERMINATOR = false>
std::size_t put_plain_run(const char* bytes, std::size_t count) {
  constexpr unsigned char STOP = (IS_DATA ? LAYOUT_IN_DATA : LAYOUT_IN_TEXT) |
                                 (TO_TERMINATOR ? TERMINATOR : 0) |
                                 (TO_TERMINATOR && !IS_DATA ? CONVERSION : 0);
  std::size_t i = 0;
  for (;;) {
    // Text added at the line's end, the usual case, is copied as it is
    // looked at; anywhere else it goes a cell at a time.
    if (column - 1 == line_length) {
      unsigned char* cell = line_cells + line_length;
      unsigned char* const cells_end = line_cells + LINE_CELLS;
      unsigned char classes = 0;
      for (; i < count && cell < cells_end; ++i) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        unsigned char kind = byte_class[byte];
        if ((kind & STOP) != 0) break;
        classes |= kind;
        *cell++ = byte;
      }
      int added = static_cast<int>(cell - (line_cells + line_length));
      line_length += added;
      column += added;
      tab_counter += static_cast<unsigned>(added);
      line_classes |= classes;
    }
    for (; i < count && (byte_class[static_cast<unsigned char>(bytes[i])] & STOP) == 0; ++i) {
      put_plain_cell(static_cast<unsigned char>(bytes[i]));
      ++tab_counter;
    }
    if (i == count) break;
    char byte = bytes[i];
    if (TO_TERMINATOR && (byte == '\0' || (!IS_DATA && byte == '%'))) break;
    ++i;
    if (byte == '\n') {
      end_plain_line();
      column = 1;
      tab_counter = 0;
    } else if (byte == '\r') {
      column = 1;
      tab_counter = 0;
    } else {  // a tab
      unsigned spaces = TAB_WIDTH - tab_counter % TAB_WIDTH;
      tab_counter += spaces;
      if (column - 1 == line_length && line_length + static_cast<int>(spaces) <= LINE_CELLS) {
        std::memset(line_cells + line_length, ' ', spaces);
        line_length += static_cast<int>(spaces);
        column += static_cast<int>(spaces);
      } else {
        for (; spaces > 0; --spaces) put_plain_cell(' ');
      }
    }
  }
  return i;
}

// ---- Terminal text ---------------------------------------------------------

// Shows a run of bytes, each in one column: counted by the tab counter,
// tracked, wrapped after column 80. In data only "\n" acts; in the system's
// own text "\t", "\r" and "\n" do. State is kept in locals for the loop.
template <bool IS_DATA>
void put_terminal_run(const char* bytes, std::size_t count) {
  char* out = output_end();
  char* const limit = output + OUTPUT_BUFFER_SIZE;
  unsigned counter = tab_counter;
  int at_column = column;
  auto make_room = [&] {
    if (out + LONGEST_FORM + 2 > limit) {
      commit(out);
      drain();
      out = output;
    }
  };
  auto show = [&](unsigned char byte) {
    make_room();
    const TerminalForm& form = forms[byte];
    std::memcpy(out, form.bytes, LONGEST_FORM);
    out += form.length;
    ++counter;
    if (at_column >= SCREEN_WIDTH) {
      *out++ = '\r';  // the wrap; the tab counter does not see it
      *out++ = '\n';
      at_column = 1;
    } else {
      ++at_column;
    }
  };
  for (std::size_t i = 0; i < count; ++i) {
    auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20) {
      if (byte == '\n') {
        make_room();
        *out++ = '\r';
        *out++ = '\n';
        at_column = 1;
        counter = 0;
        continue;
      }
      if (!IS_DATA && byte == '\r') {
        make_room();
        *out++ = '\r';
        at_column = 1;
        counter = 0;
        continue;
      }
      if (!IS_DATA && byte == '\t') {
        for (unsigned n = TAB_WIDTH - counter % TAB_WIDTH; n > 0; --n) show(' ');
        continue;
      }
    }
    show(byte);
  }
  commit(out);
  tab_counter = counter;
  column = at_column;
}

template <bool IS_DATA>
void put_run(const char* bytes, std::size_t count) {
  if (plain) {
    put_plain_run<IS_DATA>(bytes, count);
  } else {
    put_terminal_run<IS_DATA>(bytes, count);
  }
}

// ---- Formatting ------------------------------------------------------------

// A format's text up to its end or its next "%"; returns its length.
std::size_t put_literal_text(const char* format) {
  if (plain) return put_plain_run<false, true>(format, SIZE_MAX);
  std::size_t length = std::strcspn(format, "%");
  put_terminal_run<false>(format, length);
  return length;
}

// Right-aligned in width columns, as printf pads.
void put_padded(std::size_t width, const char* bytes, std::size_t length, bool is_data) {
  for (std::size_t blanks = width > length ? width - length : 0; blanks > 0; --blanks)
    put_run<false>(" ", 1);
  if (is_data) {
    put_run<true>(bytes, length);
  } else {
    put_run<false>(bytes, length);
  }
}

// The conversions the system writes: %s %c %d %i %u with an optional width,
// and %%. Anything else is shown as it was written.
void format_into(const char* format, va_list arguments) {
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      p += put_literal_text(p);
      continue;
    }
    const char* start = p++;
    std::size_t width = 0;
    while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<std::size_t>(*p++ - '0');
    char number[16];
    switch (*p) {
      case 'd':
      case 'i':
      case 'u': {
        int length = *p == 'u'
                         ? std::snprintf(number, sizeof number, "%u", va_arg(arguments, unsigned))
                         : std::snprintf(number, sizeof number, "%d", va_arg(arguments, int));
        put_padded(width, number, static_cast<std::size_t>(length), false);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (width != 0) {
          put_padded(width, text, std::strlen(text), true);
        } else if (plain) {
          put_plain_run<true, true>(text, SIZE_MAX);
        } else {
          put_terminal_run<true>(text, std::strlen(text));
        }
        break;
      }
      case 'c': {
        char byte = static_cast<char>(va_arg(arguments, int));
        put_padded(width, &byte, 1, true);
        break;
      }
      case '%': put_run<false>(p, 1); break;
      case '\0': put_run<false>(start, static_cast<std::size_t>(p - start)); return;
      default: put_run<false>(start, static_cast<std::size_t>(p + 1 - start)); break;
    }
    ++p;
  }
}

// ---- Sequences -------------------------------------------------------------

int clamp_column(long value) {
  long last = plain ? LINE_CELLS : SCREEN_WIDTH;
  if (value < 1) return 1;
  if (value > last) return static_cast<int>(last);
  return static_cast<int>(value);
}

bool is_colour(long attribute) {
  return (attribute >= 30 && attribute <= 37) || (attribute >= 40 && attribute <= 47);
}

// One sequence as the system wrote it, ESC "[" parameters final: counted by
// the tab counter, sent unless it is plain text or a colour under NO_COLOR,
// and followed by the cursor.
void put_sequence(const char* bytes, std::size_t length) {
  if (length < 3 || bytes[0] != ESC || bytes[1] != '[') return;
  char final = bytes[length - 1];
  long numbers[2] = {0, 0};
  std::size_t count = 0;
  for (std::size_t i = 2; i + 1 < length && count < 2; ++i) {
    if (bytes[i] == ';') {
      ++count;
    } else if (bytes[i] >= '0' && bytes[i] <= '9') {
      numbers[count] = numbers[count] * 10 + (bytes[i] - '0');
    }
  }
  // ESC counts nothing; "[", the parameters and the final letter do.
  tab_counter += static_cast<unsigned>(length - 1);

  bool sent = !plain && !(final == 'm' && !colour && is_colour(numbers[0]));
  if (sent) {
    char* out = room_for(length + 3);
    std::memcpy(out, bytes, length);
    out += length;
    if (final == 'J' && numbers[0] == 2) {
      *out++ = ESC;
      *out++ = '[';
      *out++ = 'H';
    }
    commit(out);
    if (final == 'm') note_console_attribute(bytes, static_cast<unsigned>(length));
  }

  long first = numbers[0] == 0 ? 1 : numbers[0];
  switch (final) {
    case 'C': column = clamp_column(column + first); break;
    case 'D':
      if (plain) {
        end_plain_line_holding_text();
        column = 1;
      } else {
        column = clamp_column(column - first);
      }
      break;
    case 'f':
    case 'H':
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

// At exit a plain text ends with its line end, as a text file does.
void finish_console() {
  if (plain && line_length > 0) end_plain_line();
  drain();
}

// The options standard output asks for.
void take_options_of_stdout() {
  plain = isatty(STDOUT_FILENO) != 1;
  const char* no_color = std::getenv("NO_COLOR");
  colour = no_color == nullptr || *no_color == '\0';
  each_write = false;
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
  byte_class[static_cast<unsigned char>('\n')] |= LAYOUT_IN_TEXT | LAYOUT_IN_DATA;
  byte_class[static_cast<unsigned char>('\r')] |= LAYOUT_IN_TEXT;
  byte_class[static_cast<unsigned char>('\t')] |= LAYOUT_IN_TEXT;
  byte_class[0] |= TERMINATOR;
  byte_class[static_cast<unsigned char>('%')] |= CONVERSION;
  column = 1;
  tab_counter = 0;
  line_length = 0;
  line_sent = 0;
  line_classes = 0;
  if (sink == nullptr) take_options_of_stdout();
  initialized = true;
  if (!exit_flush_registered) {
    std::atexit(finish_console);
    exit_flush_registered = true;
  }
}

void write_console_text(const char* format, ...) {
  if (!initialized) init_console_writer();
  va_list arguments;
  va_start(arguments, format);
  format_into(format, arguments);
  va_end(arguments);
  if (each_write) drain();
}

void write_console_sequence(const char* format, ...) {
  if (!initialized) init_console_writer();
  char sequence[LONGEST_SEQUENCE];
  va_list arguments;
  va_start(arguments, format);
  int length = std::vsnprintf(sequence, sizeof sequence, format, arguments);
  va_end(arguments);
  if (length > 0 && static_cast<std::size_t>(length) < sizeof sequence)
    put_sequence(sequence, static_cast<std::size_t>(length));
  if (each_write) drain();
}

void flush_console() {
  if (!initialized) return;
  if (plain && line_length > line_sent) send_line_cells(false);
  drain();
}

void flush_console_from_signal() {
  if (sink != nullptr || draining) return;
  std::size_t count = filled.load(std::memory_order_acquire);
  if (count == 0) return;
  note_console_output();
  write_all(STDOUT_FILENO, output, count);
  filled.store(0, std::memory_order_relaxed);
}

void note_line_echoed() {
  if (plain) end_plain_line_holding_text();
  column = 1;
  tab_counter = 0;
}

void set_console_sink(ConsoleSink new_sink, ConsoleSinkOptions options) {
  flush_console();
  sink = new_sink;
  if (sink != nullptr) {
    plain = options.plain;
    colour = options.colour;
    each_write = !options.buffered;
  } else {
    take_options_of_stdout();
  }
  line_length = 0;
  line_sent = 0;
  line_classes = 0;
}

int console_column() { return column; }

unsigned console_tab_counter() { return tab_counter; }
