#pragma once
// Keys and typed lines, both from standard input (fd 0) through one buffer:
// what a line read took beyond its line end (a pipe, a paste) is the next
// key's, and what a key read leaves is the next line's.

// The end of input: stdin closed, or not a terminal and exhausted.
constexpr int INPUT_END = -1;

// One key as the DOS console delivered it: its code page 437 byte (Enter 13,
// Backspace 8, a lone Escape 27), or 0 followed on the next call by the PC
// scan code of a special key. Takes first the bytes a line read took beyond
// the line it is in, and reads fd 0 only a byte at a time, never ahead of
// the key; while stdin is a terminal it is in non-canonical, no-echo mode
// only for the moment of the read. Returns INPUT_END at end of input.
int read_platform_key();

// The next byte of the typed line stream, converted to code page 437, or
// INPUT_END. The terminal edits and echoes each line in canonical mode. The
// escape sequences of special keys, a lone Escape and 0x1A are dropped.
int read_line_character();

// The characters read by read_line_character since the last call that were
// replaced by '?' (code page 437 has none for them), named as plain ASCII:
// "U+65E5 U+672C"; empty when none. Valid until the next call.
const char* take_replaced_line_characters();

// Whether standard input (the descriptor keys come from) is a terminal.
bool input_is_terminal();

// From now on the input is at its end, as if it were exhausted: no key or
// line is read any more.
void end_input();

// Test seam: the descriptor keys and lines are read from (default 0); what
// was waiting from the last one is dropped.
void set_input_fd(int fd);
