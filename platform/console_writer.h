#pragma once
// The one console writer: every byte the system shows passes through here.
// It takes code page 437 text, expands tabs by the tab counter, emulates the
// 80-column wrap, translates to the locale's character set, keeps memo data
// from driving the terminal and buffers a whole screen; off a terminal, or
// on one that cannot draw, it writes the same text plain. The top of
// console_writer.cpp lists the sequences and what each becomes in plain
// text.

#include <cstdarg>
#include <cstddef>

// Rebuilds the character table from the current LC_CTYPE locale, looks at
// standard output (a terminal or not), TERM (unset, empty or "dumb": plain
// text, as for a pipe) and NO_COLOR, and puts the writer back in its start
// state (column 1, tab counter 0). Called once by start-up after setlocale;
// the writer also initializes itself lazily.
void init_console_writer();

// A formatted write of the system's own text, its arguments in a list
// (console/console.h's write_console_text). In the format, "\t", "\r" and
// "\n" act as on the console; every other byte is shown as its glyph, so no
// escape sequence can come from here. Conversions: %s and %c (memo data:
// control bytes shown as glyphs, only "\n" ends the line), %d, %i and %u,
// each with an optional width, and %%.
void write_console_text_list(const char* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

// One escape sequence, written as it goes out: ESC "[", first, then ";" and
// second when there is one, then final. The five the system writes: 'm'
// attribute, 'J' erase display (first 2), 'f' cursor position (row;
// column), 'C' cursor forward, 'D' cursor back. Only the console
// operations call it.
constexpr int NO_PARAMETER = -1;
void write_console_sequence(char final, int first, int second = NO_PARAMETER);

// Sends what is buffered. Called before every wait for a key or a line, and
// at exit; the buffer also goes out whenever it fills.
void flush_console();

// At the end of the run: sends what is buffered, a plain text's last line
// ended; false when this or any earlier write to standard output failed,
// the first failure's reason kept for last_error.
bool finish_console_output();

// For the handlers of signals (terminal.cpp), async-signal-safe calls only.
// A break: what is buffered goes out (in plain text, a line still being
// composed is left out), then on a terminal the attributes are reset and
// the line is ended (on one that cannot draw, by a line feed alone), so
// that the shell's prompt starts a line of its own.
void leave_console_from_signal();
// A stop: the terminal's attributes are reset for the shell.
void suspend_console_from_signal();
// A resume: the attributes in force are sent again.
void resume_console_from_signal();

// The terminal echoed a typed line and its Enter: column 1, tab counter 0.
void note_line_echoed();

// Something else wrote on the terminal (standard error, the terminal's echo
// of what was typed): the writer no longer knows which cells are blank.
void note_screen_changed();

// Test seam: where the translated bytes go; nullptr means standard output,
// as init_console_writer sets it up. Puts the writer in its start state.
using ConsoleSink = void (*)(const char* bytes, std::size_t count);
struct ConsoleSinkOptions {
  bool plain = false;  // as for a pipe or a file: no sequences, LF ends
  bool colour = true;  // false as under NO_COLOR
  // false: what each formatted write forms reaches the sink at once (in
  // plain text, a line once it ends); true: only at a flush or a full buffer.
  bool buffered = false;
  // false as on a terminal narrower than 80 columns: no blank is left out
  // where it would land on a blank cell.
  bool skip_blanks = true;
};
void set_console_sink(ConsoleSink sink, ConsoleSinkOptions options = {});

// Whether the console is a terminal, drawn on or written to in plain text
// (TERM dumb or unset), and not a pipe or a file; with a sink, whether it
// is not plain.
bool console_is_terminal();

// The column where the next character lands (1-80 on a terminal), and, for
// tests, the tab counter.
int console_column();
unsigned console_tab_counter();
