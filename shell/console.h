#pragma once
// Console operations: the five escape formats, keys and the yes/no prompt.
// Every other text is a formatted write through write_console_text.

#include <cstdint>

#include "platform/console_writer.h"
#include "platform/input.h"
// Standard output as plain bytes, and the characters code page 437 bytes
// stand for, for the calendar export.
#include "platform/charset.h"
#include "platform/standard_output.h"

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

// One key, 0 to 255, special keys as 0 then the scan code; INPUT_END at
// the end of input.
int read_key();

// A read_key_press result for a special key (arrow, function key, Insert,
// Delete, ...): no character, so no prompt takes it for a letter.
constexpr int KEY_SPECIAL = 0x100;

// One key press, as the one-key prompts want it: a special key's 0 and scan
// code read together and given as KEY_SPECIAL; otherwise as read_key.
int read_key_press();

// Waits for S, s, N or n and shows the answer in bold; returns 'S' or 'N'.
// At the end of input the answer is 'N'.
char ask_yes_no();

// Ends the program as an ordinary exit: the cursor is moved to the start of
// a line if it is not there, and the console is flushed.
[[noreturn]] void end_program(int status);
