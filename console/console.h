#pragma once
// The console library of both screens: the five escape formats, keys and
// typed lines, the yes/no prompt, the credits line, and how a failure is
// told, on the screen or, for the command-line modes, on standard error.
// Every other text is a formatted write through write_console_text. The
// modes reach the screen and the keyboard through here only.

#include <cstdint>

#include "store/failure.h"

// Looks at standard output, TERM, NO_COLOR and the locale's character set:
// called once by start-up, after setlocale.
void start_console();

// A formatted write of the system's own text. In the format, "\t", "\r" and
// "\n" act as on the console; every other byte is shown as its glyph, so no
// escape sequence can come from here. Conversions: %s and %c (memo data:
// control bytes shown as glyphs, only "\n" ends the line), %d, %i and %u,
// each with an optional width, and %%.
void write_console_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

constexpr int ATTR_RESET = 0;
constexpr int ATTR_BOLD = 1;
constexpr int ATTR_BLINK = 5;
constexpr int ATTR_GREEN = 32;
constexpr int ATTR_YELLOW = 33;
constexpr int ATTR_YELLOW_BG = 43;

void set_attribute(int attribute);
void clear_screen();
void move_cursor(int row, int column);
void cursor_forward(int columns);
void cursor_back(int columns);

// What read_key and read_typed_character give at the end of input.
constexpr int END_OF_INPUT = -1;

// One key, 0 to 255, special keys as 0 then the scan code; END_OF_INPUT at
// the end of input.
int read_key();

// The next byte of a typed line, in code page 437, the line edited and
// echoed by the terminal; "\n" ends it, END_OF_INPUT at the end of input.
int read_typed_character();

// Where the answers could not be seen (the output goes to a pipe or a file
// while the keys come from a terminal), the input is ended: nothing is
// asked, and every prompt takes the end of input. True when it was ended.
bool end_input_unless_seen();

// The input is ended whatever it is: nothing more is asked.
void end_console_input();

// A read_key_press result for a special key (arrow, function key, Insert,
// Delete, ...): no character, so no prompt takes it for a letter.
constexpr int KEY_SPECIAL = 0x100;

// One key press, as the one-key prompts want it: a special key's 0 and scan
// code read together and given as KEY_SPECIAL; otherwise as read_key.
int read_key_press();

// The characters typed in lines since the last call that code page 437
// cannot store (each read as "?"), named: "U+65E5 U+672C"; empty when
// none. Valid until the next call.
const char* take_replaced_characters();

// Waits for S, s, N or n and shows the answer in bold; returns 'S' or 'N'.
// At the end of input the answer is 'N'.
char ask_yes_no();

// The credits line, kept raised by CREDITS_OFFSET until start-up restores it.
constexpr uint8_t CREDITS_OFFSET = 0x2B;
constexpr int CREDITS_MAX_LENGTH = 42;
extern char credits_text[CREDITS_MAX_LENGTH + 1];

// Lowers every byte of credits_text by CREDITS_OFFSET, in place.
void unscramble_credits();

// A failure on the screen, on a line of its own: "what : reason !" (or
// what the failure names in place of the reason); a name with a reason of
// its own on the next line.
void show_failure(const Failure& failure);

// The same on standard error, as one line: "what : reason !".
void tell_failure(const Failure& failure);

// A line that is no failure (what the program waits for), on the screen at
// once and on standard error.
void show_notice(const char* words);
void tell_notice(const char* words);

// A line on standard error naming the characters of a command-line text
// stored as "?", named as typed (locale_text_to_cp437's replaced).
void tell_replaced_characters(const char* names);

// The screens' word for a missing memo file, where the screen is.
void show_memo_file_missing();

// Words that the line telling a lost report ends with: what the run did to
// the memo file all the same. nullptr: none.
void note_beside_lost_output(const char* words);

// Ends the program as an ordinary exit: the cursor is moved to the start of
// a line if it is not there, and the console is flushed and standard output
// closed. A write or the close that failed loses the report: one line on
// standard error, and status 1.
[[noreturn]] void end_program(int status);
