#include "console/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/console_writer.h"
#include "platform/input.h"
#include "platform/standard_output.h"

static_assert(END_OF_INPUT == INPUT_END);

void start_console() { init_console_writer(); }

void write_console_text(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  write_console_text_list(format, arguments);
  va_end(arguments);
}

void set_attribute(int attribute) { write_console_sequence('m', attribute); }

void clear_screen() { write_console_sequence('J', 2); }

void move_cursor(int row, int column) { write_console_sequence('f', row, column); }

void cursor_forward(int columns) { write_console_sequence('C', columns); }

void cursor_back(int columns) { write_console_sequence('D', columns); }

// While the program waits, what is typed may be echoed on the screen.
int read_key() {
  int key = read_platform_key();
  note_screen_changed();
  return key;
}

int read_typed_character() {
  int character = read_line_character();
  note_screen_changed();
  return character;
}

bool end_input_unless_seen() {
  if (console_is_terminal() || !input_is_terminal()) return false;
  end_input();
  return true;
}

void end_console_input() { end_input(); }

int read_key_press() {
  int key = read_key();
  if (key != 0) return key;
  // The scan code is part of this key press; left unread, the next prompt
  // would take it for a letter (Delete's 83 is "S").
  read_key();
  return KEY_SPECIAL;
}

const char* take_replaced_characters() { return take_replaced_line_characters(); }

char ask_yes_no() {
  for (;;) {
    set_attribute(ATTR_BOLD);
    int key = read_key_press();
    bool yes = key == 'S' || key == 's';
    // With no key left to come, the safe answer is no.
    if (yes || key == 'N' || key == 'n' || key == END_OF_INPUT) {
      write_console_text(yes ? "Si \n" : "No \n");
      set_attribute(ATTR_RESET);
      return yes ? 'S' : 'N';
    }
  }
}

// The credits line with every byte raised by CREDITS_OFFSET (0x2B); the
// terminator is stored plain.
char credits_text[CREDITS_MAX_LENGTH + 1] =
    "\x7e\x8e\x8c\x8f\x9a\x9d\x94\x99\x57\x4b\x94\x97\x4b\x9b\x9d\x9a\x98\x90\x98"
    "\x9a\x9d\x94\x8c\x4b\x8f\x90\x97\x97\x90\x4b\x9e\x8e\x8c\x8f\x90\x99\xa5\x90";

void unscramble_credits() {
  // A byte that becomes zero ends the text as it is printed.
  for (char* at = credits_text; *at != '\0'; ++at)
    *at = static_cast<char>(static_cast<uint8_t>(*at) - CREDITS_OFFSET);
}

// The failure's words, then what it names and why, as far as it has them:
// "what : reason", "what : detail", or, for a name with its own reason,
// the name and the reason on a line of their own.
void show_failure(const Failure& failure) {
  // Short lines, so that they fit the screen with the usual reasons.
  const char* what = failure_words(failure.step);
  const char* reason = failure_reason(failure);
  const char* detail = failure.detail;
  if (detail != nullptr && reason != nullptr)
    write_console_text("\n\t %s \n\t %s : %s ! \n", what, detail, reason);
  else if (detail != nullptr || reason != nullptr)
    write_console_text("\n\t %s : %s ! \n", what, detail != nullptr ? detail : reason);
  else
    write_console_text("\n\t %s ! \n", what);
}

namespace {

const char* lost_output_note = nullptr;

// "what : reason !" as tell_failure words it, then note if any, then "\n".
void tell_failure_line(const Failure& failure, const char* note) {
  char line[1024];
  const char* what = failure_words(failure.step);
  const char* reason = failure_reason(failure);
  const char* detail = failure.detail;
  if (detail != nullptr && reason != nullptr)
    std::snprintf(line, sizeof line, "%s %s : %s !", what, detail, reason);
  else if (detail != nullptr || reason != nullptr)
    std::snprintf(line, sizeof line, "%s : %s !", what, detail != nullptr ? detail : reason);
  else
    std::snprintf(line, sizeof line, "%s !", what);
  std::size_t used = std::strlen(line);
  std::snprintf(line + used, sizeof line - used, "%s%s\n", note != nullptr ? " " : "",
                note != nullptr ? note : "");
  write_standard_error(line);
}

}  // namespace

void tell_failure(const Failure& failure) { tell_failure_line(failure, nullptr); }

void show_notice(const char* words) {
  write_console_text("\n\t %s \n", words);
  // A wait follows: the line must be on the screen during it.
  flush_console();
}

void tell_notice(const char* words) {
  char line[1024];
  std::snprintf(line, sizeof line, "%s\n", words);
  write_standard_error(line);
}

void tell_replaced_characters(const char* names) {
  char words[256];
  std::snprintf(words, sizeof words, "%s ", replaced_characters_words());
  write_standard_error_naming(words, names);
}

void show_memo_file_missing() {
  write_console_text("\t\t\t %s ! \n\n", failure_words(Step::memo_missing));
}

void note_beside_lost_output(const char* words) { lost_output_note = words; }

void end_program(int status) {
  // An end of input in a field leaves the cursor in its box.
  if (console_column() != 1) write_console_text("\n");
  if (!finish_console_output() || !close_standard_output()) {
    tell_failure_line(failure_at(Step::output_not_written), lost_output_note);
    status = 1;
  }
  std::exit(status);
}
