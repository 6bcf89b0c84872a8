#pragma once
// The one console writer: every byte the system shows passes through here.
//
// The system hands it code page 437 text. The writer expands tabs by the tab
// counter, emulates the 80-column wrap, translates to the terminal's
// character set and keeps memo data from driving the terminal. See the
// comment at the top of console_writer.cpp for the sequences it emits.

#include <cstddef>

// Rebuilds the character tables from the current LC_CTYPE locale and puts
// the writer back in its start state (column 1, tab counter 0). Called once
// by start-up after setlocale; the writer also initializes itself lazily.
void init_console_writer();

// A formatted write of the system's own text. In the format, "\t", "\r" and
// "\n" act as on the console; every other byte is shown as its glyph, so no
// escape sequence can come from here. Conversions: %s and %c (memo data:
// control bytes shown as glyphs, only "\n" ends the line), %d, %i, %u with
// optional flags and width, and %%.
void write_console_text(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// A formatted write of one escape sequence ("\033[%dm", "\033[2J",
// "\033[%d;%df", "\033[%dC", "\033[%dD"). Only the console operations call it.
void write_console_sequence(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Sends whatever is buffered to the sink or to standard output.
void flush_console();

// The terminal echoed a typed line and its Enter: column 1, tab counter 0.
void note_line_echoed();

// Test seam: where the translated bytes go. nullptr means standard output.
// With a sink set, every formatted write is flushed to it at once.
using ConsoleSink = void (*)(const char* bytes, std::size_t count);
void set_console_sink(ConsoleSink sink);

// State the writer keeps, for tests: the column (1-80) where the next
// character lands, and the tab counter.
int console_column();
unsigned console_tab_counter();
