// A small program around read_key and ask_yes_no for the end-to-end key
// tests. `key_probe keys N` reads N keys and writes each value on a line of
// its own; `key_probe ask` writes "? ", asks yes or no and writes the answer.

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "platform/terminal.h"

int main(int argc, char** argv) {
  std::setlocale(LC_CTYPE, "");
  init_console_writer();
  install_break_handlers();

  if (argc == 3 && std::strcmp(argv[1], "keys") == 0) {
    int count = std::atoi(argv[2]);
    for (int i = 0; i < count; ++i) {
      int value = read_key();
      write_console_text("%d\n", value);
    }
    end_program(0);
  }
  if (argc == 2 && std::strcmp(argv[1], "ask") == 0) {
    write_console_text("? ");
    char answer = ask_yes_no();
    write_console_text("answer=%c\n", answer);
    end_program(0);
  }
  write_console_text("usage: key_probe keys N | key_probe ask\n");
  end_program(2);
}
