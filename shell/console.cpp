#include "shell/console.h"

#include <cstdlib>

void set_attribute(int attribute) { write_console_sequence("\033[%dm", attribute); }

void clear_screen() { write_console_sequence("\033[2J"); }

void move_cursor(int row, int column) { write_console_sequence("\033[%d;%df", row, column); }

void cursor_forward(int columns) { write_console_sequence("\033[%dC", columns); }

void cursor_back(int columns) { write_console_sequence("\033[%dD", columns); }

int read_key() { return read_platform_key(); }

int read_key_press() {
  int key = read_key();
  if (key != 0) return key;
  // The scan code is part of this key press; left unread, the next prompt
  // would take it for a letter (Delete's 83 is "S").
  read_key();
  return KEY_SPECIAL;
}

char ask_yes_no() {
  for (;;) {
    set_attribute(ATTR_BOLD);
    int key = read_key_press();
    bool yes = key == 'S' || key == 's';
    // With no key left to come, the safe answer is no.
    if (yes || key == 'N' || key == 'n' || key == INPUT_END) {
      write_console_text(yes ? "Si \n" : "No \n");
      set_attribute(ATTR_RESET);
      return yes ? 'S' : 'N';
    }
  }
}

void end_program(int status) {
  // An end of input in a field leaves the cursor in its box.
  if (console_column() != 1) write_console_text("\n");
  flush_console();
  std::exit(status);
}
