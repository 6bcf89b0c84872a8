#include <cstdio>
#include <cstring>

#include "check/daily_check.h"
#include "shell/console.h"
#include "shell/text_helpers.h"
#include "store/memo_record.h"

namespace {

// A moved memo is built from the line's bytes by position. The line end is
// kept apart and put back last, so a short line can never lose it, and a
// NUL byte in the description is copied like any other byte.
struct NewRecord {
  char text[LINE_BUFFER_SIZE];
  int16_t length;
};

void add_text(NewRecord& record, const char* text) {
  for (; *text != '\0' && record.length < LINE_BUFFER_SIZE - 1; ++text)
    record.text[record.length++] = *text;
}

// Positions start to start + count - 1 of the body, as far as it reaches.
void add_piece(NewRecord& record, const char* body, int16_t body_length, int16_t start,
               int16_t count) {
  for (int16_t i = static_cast<int16_t>(start - 1);
       i < body_length && i < start - 1 + count && record.length < LINE_BUFFER_SIZE - 1; ++i)
    record.text[record.length++] = body[i];
}

constexpr int NUMBER_TEXT_SIZE = 8;  // "-32768" and its terminator

// value in decimal, a "0" put in front of a single character.
const char* two_character_text(int16_t value, char* text) {
  std::snprintf(text, NUMBER_TEXT_SIZE, value >= 0 && value <= 9 ? "0%d" : "%d", value);
  return text;
}

void show_action(const char* words) {
  set_attribute(ATTR_BOLD);
  write_console_text("%s\n", words);
  set_attribute(ATTR_RESET);
}

void show_action_prompt() {
  set_attribute(ATTR_RESET);
  write_console_text("\t\t   Elimino, Anno prossimo, Mese prossimo :  Quale ? \r");
  set_attribute(ATTR_BOLD);
  cursor_forward(16);
  write_console_text("E");
  cursor_forward(8);
  write_console_text("A");
  cursor_forward(14);
  write_console_text("M");
  cursor_forward(24);
}

}  // namespace

const char* next_year_text(const char* record) {
  static char number_text[NUMBER_TEXT_SIZE];
  int16_t year = decimal_value(mid_part(record, 5, 2));
  if (year == 99) year = -1;
  year = static_cast<int16_t>(year + 1);
  return two_character_text(year, number_text);
}

int16_t handle_due_memo(const char* line, int16_t length, char* replacement) {
  show_action_prompt();
  int key = read_key_press();

  // The pieces are cut from the line without its line end.
  bool has_line_end = length > 0 && line[length - 1] == '\n';
  auto body_length = static_cast<int16_t>(has_line_end ? length - 1 : length);
  char body[LINE_BUFFER_SIZE];
  shown_line(body, line, body_length);

  NewRecord moved = {{}, 0};
  if (key == 'E' || key == 'e') {
    set_attribute(ATTR_BOLD);
    set_attribute(ATTR_BLINK);
    write_console_text("Elimino ? ");
    set_attribute(ATTR_RESET);
    return ask_yes_no() == 'N' ? MEMO_KEPT : 0;
  }
  if (key == 'A' || key == 'a') {
    show_action("Anno prossimo");
    add_piece(moved, line, body_length, 1, 4);
    add_text(moved, next_year_text(body));
  } else if (key == 'M' || key == 'm') {
    show_action("Mese prossimo");
    int16_t month = decimal_value(mid_part(body, 3, 2));
    add_piece(moved, line, body_length, 1, 2);
    if (month >= 12) {
      add_text(moved, "01");
      add_text(moved, next_year_text(body));
    } else {
      char month_text[NUMBER_TEXT_SIZE];
      add_text(moved, two_character_text(static_cast<int16_t>(month + 1), month_text));
      add_piece(moved, line, body_length, 5, 2);
    }
  } else {
    show_action("Inalterato");
    return MEMO_KEPT;
  }
  add_piece(moved, line, body_length, DESCRIPTION_START, LINE_BUFFER_SIZE);
  if (has_line_end) moved.text[moved.length++] = '\n';
  std::memcpy(replacement, moved.text, static_cast<std::size_t>(moved.length));
  return moved.length;
}
