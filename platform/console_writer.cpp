// The console writer.
//
// Escape sequences that reach the terminal, all from write_console_sequence,
// in the five formats the system writes:
//
//   "\033[%dm"      select graphic rendition (0, 1, 5, 32, 33, 43)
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
// Nothing else with a control byte is sent: control bytes in text, from the
// formats or from memo data, go out as their code page 437 glyphs.

#include "platform/console_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/terminal.h"
#include "platform/write_all.h"

namespace {

constexpr int SCREEN_WIDTH = 80;
constexpr unsigned TAB_WIDTH = 8;
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
constexpr std::size_t LONGEST_FORM = sizeof(TerminalForm::bytes);
constexpr std::size_t LONGEST_SEQUENCE = 64;
constexpr char ESC = '\033';

// Slack after the buffer so a form is copied whole, then its length counted.
char output[OUTPUT_BUFFER_SIZE + LONGEST_FORM];
std::size_t filled = 0;
int column = 1;
unsigned tab_counter = 0;
ConsoleSink sink = nullptr;
bool stdout_is_terminal = false;
bool initialized = false;
bool exit_flush_registered = false;

void drain() {
  if (filled == 0) return;
  if (sink != nullptr) {
    sink(output, filled);
  } else {
    note_console_output();
    write_all(STDOUT_FILENO, output, filled);  // output failures are not reported
  }
  filled = 0;
}

void ensure_initialized() {
  if (!initialized) init_console_writer();
}

void end_of_write() {
  if (sink != nullptr || stdout_is_terminal) drain();
}

inline void put_raw(char byte) {
  if (filled >= OUTPUT_BUFFER_SIZE) drain();
  output[filled++] = byte;
}

// The forms of all 256 bytes, copied from the charset tables at init so the
// hot loop below looks them up directly.
TerminalForm text_forms[256];  // the system's text: control bytes as glyphs
TerminalForm data_forms[256];  // memo data: every byte as its glyph

// Shows a run of bytes, each in one column: counted by the tab counter,
// tracked, wrapped after column 80. In data only "\n" acts; in the system's
// own text "\t", "\r" and "\n" do. State is kept in locals for the loop.
template <bool IS_DATA>
void put_run(const char* bytes, std::size_t count) {
  const TerminalForm* forms = IS_DATA ? data_forms : text_forms;
  char* out = output + filled;
  char* const limit = output + OUTPUT_BUFFER_SIZE;
  unsigned counter = tab_counter;
  int at_column = column;
  auto make_room = [&] {
    if (out + LONGEST_FORM + 2 > limit) {
      filled = static_cast<std::size_t>(out - output);
      drain();
      out = output;
    }
  };
  auto show = [&](const TerminalForm& form) {
    make_room();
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
        for (unsigned n = TAB_WIDTH - counter % TAB_WIDTH; n > 0; --n) {
          show(forms[static_cast<unsigned char>(' ')]);
        }
        continue;
      }
    }
    show(forms[byte]);
  }
  filled = static_cast<std::size_t>(out - output);
  tab_counter = counter;
  column = at_column;
}

// Where the formatter's pieces go: shown as text, or gathered as a sequence.
class TextOutput {
 public:
  void literal(const char* bytes, std::size_t count) {
    put_run<false>(bytes, count);
  }
  void data(const char* bytes, std::size_t count) { put_run<true>(bytes, count); }
  void plain(const char* bytes, std::size_t count) {
    put_run<false>(bytes, count);
  }
  void padding(char fill, std::size_t count) {
    char run[16];
    std::memset(run, fill, sizeof run);
    while (count > 0) {
      std::size_t part = count < sizeof run ? count : sizeof run;
      put_run<false>(run, part);
      count -= part;
    }
  }
};

class SequenceOutput {
 public:
  void literal(const char* bytes, std::size_t count) { plain(bytes, count); }
  void data(const char* bytes, std::size_t count) { plain(bytes, count); }
  void plain(const char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) add(bytes[i]);
  }
  void padding(char fill, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) add(fill);
  }
  const char* bytes() const { return bytes_; }
  std::size_t length() const { return length_; }

 private:
  void add(char byte) {
    if (length_ < LONGEST_SEQUENCE) bytes_[length_++] = byte;
  }
  char bytes_[LONGEST_SEQUENCE];
  std::size_t length_ = 0;
};

struct Conversion {
  bool left_adjust = false;
  bool zero_pad = false;
  bool plus_sign = false;
  bool space_sign = false;
  std::size_t width = 0;
  int precision = -1;
};

template <typename Output>
void write_padded(Output& out, const Conversion& conversion, std::size_t length,
                  const char* bytes, bool is_data) {
  std::size_t fill = conversion.width > length ? conversion.width - length : 0;
  if (!conversion.left_adjust) out.padding(' ', fill);
  if (is_data) {
    out.data(bytes, length);
  } else {
    out.plain(bytes, length);
  }
  if (conversion.left_adjust) out.padding(' ', fill);
}

template <typename Output>
void write_integer(Output& out, const Conversion& conversion, bool negative,
                   unsigned long long magnitude) {
  char digits[24];
  std::size_t count = 0;
  do {
    digits[sizeof digits - 1 - count++] =
        static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  // printf's rule: precision 0 prints nothing for the value 0.
  if (conversion.precision == 0 && count == 1 && digits[sizeof digits - 1] == '0') {
    count = 0;
  }
  const char* digit_start = digits + sizeof digits - count;
  std::size_t minimum = conversion.precision > 0
                            ? static_cast<std::size_t>(conversion.precision)
                            : 0;
  std::size_t leading_zeros = minimum > count ? minimum - count : 0;
  char sign = negative          ? '-'
              : conversion.plus_sign  ? '+'
              : conversion.space_sign ? ' '
                                : '\0';
  std::size_t length = count + leading_zeros + (sign != '\0' ? 1 : 0);
  std::size_t fill = conversion.width > length ? conversion.width - length : 0;
  bool zero_fill = conversion.zero_pad && !conversion.left_adjust && conversion.precision < 0;
  if (!conversion.left_adjust && !zero_fill) out.padding(' ', fill);
  if (sign != '\0') out.plain(&sign, 1);
  if (zero_fill) out.padding('0', fill);
  out.padding('0', leading_zeros);
  out.plain(digit_start, count);
  if (conversion.left_adjust) out.padding(' ', fill);
}

enum class Size { normal, short_int, char_int, long_int, long_long_int, size };

template <typename Output>
void format_into(Output& out, const char* format, va_list arguments) {
  const char* p = format;
  while (*p != '\0') {
    if (*p != '%') {
      const char* run = p;
      while (*p != '\0' && *p != '%') ++p;
      out.literal(run, static_cast<std::size_t>(p - run));
      continue;
    }
    const char* start = p++;
    Conversion conversion;
    for (;; ++p) {
      if (*p == '-') {
        conversion.left_adjust = true;
      } else if (*p == '0') {
        conversion.zero_pad = true;
      } else if (*p == '+') {
        conversion.plus_sign = true;
      } else if (*p == ' ') {
        conversion.space_sign = true;
      } else if (*p != '#') {
        break;
      }
    }
    if (*p == '*') {
      int width = va_arg(arguments, int);
      if (width < 0) {
        conversion.left_adjust = true;
        width = -width;
      }
      conversion.width = static_cast<std::size_t>(width);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') conversion.width = conversion.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      conversion.precision = 0;
      if (*p == '*') {
        conversion.precision = va_arg(arguments, int);
        if (conversion.precision < 0) conversion.precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          conversion.precision = conversion.precision * 10 + (*p++ - '0');
        }
      }
    }
    Size size = Size::normal;
    if (*p == 'h') {
      size = p[1] == 'h' ? Size::char_int : Size::short_int;
      p += p[1] == 'h' ? 2 : 1;
    } else if (*p == 'l') {
      size = p[1] == 'l' ? Size::long_long_int : Size::long_int;
      p += p[1] == 'l' ? 2 : 1;
    } else if (*p == 'z') {
      size = Size::size;
      ++p;
    }
    switch (*p) {
      case 'd':
      case 'i': {
        long long value;
        switch (size) {
          case Size::long_int: value = va_arg(arguments, long); break;
          case Size::long_long_int: value = va_arg(arguments, long long); break;
          case Size::size: value = va_arg(arguments, long); break;
          case Size::short_int:
            value = static_cast<short>(va_arg(arguments, int));
            break;
          case Size::char_int:
            value = static_cast<signed char>(va_arg(arguments, int));
            break;
          default: value = va_arg(arguments, int); break;
        }
        bool negative = value < 0;
        unsigned long long magnitude =
            negative ? 0ULL - static_cast<unsigned long long>(value)
                     : static_cast<unsigned long long>(value);
        write_integer(out, conversion, negative, magnitude);
        break;
      }
      case 'u': {
        unsigned long long value;
        switch (size) {
          case Size::long_int: value = va_arg(arguments, unsigned long); break;
          case Size::long_long_int:
            value = va_arg(arguments, unsigned long long);
            break;
          case Size::size: value = va_arg(arguments, std::size_t); break;
          case Size::short_int:
            value = static_cast<unsigned short>(va_arg(arguments, unsigned));
            break;
          case Size::char_int:
            value = static_cast<unsigned char>(va_arg(arguments, unsigned));
            break;
          default: value = va_arg(arguments, unsigned); break;
        }
        Conversion unsigned_spec = conversion;
        unsigned_spec.plus_sign = unsigned_spec.space_sign = false;
        write_integer(out, unsigned_spec, false, value);
        break;
      }
      case 's': {
        const char* text = va_arg(arguments, const char*);
        if (text == nullptr) text = "(null)";
        std::size_t length =
            conversion.precision >= 0
                ? strnlen(text, static_cast<std::size_t>(conversion.precision))
                : std::strlen(text);
        write_padded(out, conversion, length, text, true);
        break;
      }
      case 'c': {
        char byte = static_cast<char>(va_arg(arguments, int));
        write_padded(out, conversion, 1, &byte, true);
        break;
      }
      case '%':
        out.literal(p, 1);
        break;
      default:
        // Not a conversion we know: show it as it was written.
        if (*p == '\0') {
          out.literal(start, static_cast<std::size_t>(p - start));
          return;
        }
        out.literal(start, static_cast<std::size_t>(p + 1 - start));
        break;
    }
    ++p;
  }
}

int clamp_column(long value) {
  if (value < 1) return 1;
  if (value > SCREEN_WIDTH) return SCREEN_WIDTH;
  return static_cast<int>(value);
}

// Follows the cursor through one control sequence and adds the home after
// an erase of the whole display.
void track_sequence(const char* parameters, std::size_t length, char final) {
  long numbers[2] = {0, 0};
  std::size_t count = 0;
  for (std::size_t i = 0; i < length && count < 2; ++i) {
    if (parameters[i] == ';') {
      ++count;
    } else if (parameters[i] >= '0' && parameters[i] <= '9') {
      numbers[count] = numbers[count] * 10 + (parameters[i] - '0');
    }
  }
  long first = numbers[0] == 0 ? 1 : numbers[0];
  switch (final) {
    case 'C':
      column = clamp_column(column + first);
      break;
    case 'D':
      column = clamp_column(column - first);
      break;
    case 'f':
    case 'H':
      column = clamp_column(numbers[1]);
      break;
    case 'J':
      if (numbers[0] == 2) {
        put_raw(ESC);
        put_raw('[');
        put_raw('H');
        column = 1;
      }
      break;
    default:
      break;
  }
}

void put_sequence_bytes(const char* bytes, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    char byte = bytes[i++];
    if (byte != ESC) {
      if (static_cast<unsigned char>(byte) >= 0x20) {
        put_raw(byte);
        ++tab_counter;
      }
      continue;
    }
    put_raw(ESC);
    if (i >= length || bytes[i] != '[') continue;
    put_raw(bytes[i++]);
    ++tab_counter;
    std::size_t parameters = i;
    while (i < length && bytes[i] >= 0x20 && bytes[i] <= 0x3F) {
      put_raw(bytes[i++]);
      ++tab_counter;
    }
    if (i >= length) break;
    char final = bytes[i++];
    put_raw(final);
    ++tab_counter;
    track_sequence(bytes + parameters, i - 1 - parameters, final);
  }
}

}  // namespace

void init_console_writer() {
  drain();
  init_charset();
  for (int byte = 0; byte < 256; ++byte) {
    auto b = static_cast<unsigned char>(byte);
    text_forms[byte] = b >= 0x20 ? text_form(b) : glyph_form(b);
    data_forms[byte] = glyph_form(b);
  }
  column = 1;
  tab_counter = 0;
  stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  initialized = true;
  if (!exit_flush_registered) {
    std::atexit(flush_console);
    exit_flush_registered = true;
  }
}

void write_console_text(const char* format, ...) {
  ensure_initialized();
  TextOutput out;
  va_list arguments;
  va_start(arguments, format);
  format_into(out, format, arguments);
  va_end(arguments);
  end_of_write();
}

void write_console_sequence(const char* format, ...) {
  ensure_initialized();
  SequenceOutput out;
  va_list arguments;
  va_start(arguments, format);
  format_into(out, format, arguments);
  va_end(arguments);
  if (out.length() > 0 && out.bytes()[out.length() - 1] == 'm')
    note_console_attribute(out.bytes(), static_cast<unsigned>(out.length()));
  put_sequence_bytes(out.bytes(), out.length());
  end_of_write();
}

void flush_console() { drain(); }

void note_line_echoed() {
  column = 1;
  tab_counter = 0;
}

void set_console_sink(ConsoleSink new_sink) {
  drain();
  sink = new_sink;
}

int console_column() { return column; }

unsigned console_tab_counter() { return tab_counter; }
