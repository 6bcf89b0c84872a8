#include "entry/input_field.h"

#include <cstring>

#include "console/console.h"

namespace {

constexpr int16_t REPEAT_AREA_SIZE = 80;

char repeat_area[REPEAT_AREA_SIZE];
char scratch_text[REPEAT_AREA_SIZE];

// count copies of character, in an area of its own, valid until the next
// call; cut to what the area holds.
const char* repeat_char(int16_t count, char character) {
  if (count > REPEAT_AREA_SIZE - 1) count = REPEAT_AREA_SIZE - 1;
  int16_t i = 0;
  for (; i < count; ++i) repeat_area[i] = character;
  repeat_area[i] = '\0';
  return repeat_area;
}

void pad_left_justified(char* text, int16_t width) {
  auto blanks = static_cast<int16_t>(width - static_cast<int16_t>(std::strlen(text)));
  std::strcat(text, repeat_char(blanks, ' '));
}

void pad_right_justified(char* text, int16_t width) {
  auto blanks = static_cast<int16_t>(width - static_cast<int16_t>(std::strlen(text)));
  std::strcpy(scratch_text, repeat_char(blanks, ' '));
  std::strcat(scratch_text, text);
  std::strcpy(text, scratch_text);
}

}  // namespace

int16_t input_field(char* text, int16_t width, char justification) {
  set_attribute(ATTR_RESET);
  write_console_text("\xB4");
  set_attribute(ATTR_YELLOW_BG);
  write_console_text("%s", repeat_char(width, ' '));
  set_attribute(ATTR_RESET);
  write_console_text("\xC3");
  cursor_back(width + 1);

  int16_t count = 0;
  for (;;) {
    int character = read_typed_character();
    // The end of input ends the field like an Enter, storing nothing.
    if (character == END_OF_INPUT || character == '\n') break;
    if (count >= width) break;
    text[count++] = static_cast<char>(character);
  }
  text[count] = '\0';

  if (justification == 'L' || justification == 'l')
    pad_left_justified(text, width);
  else if (justification == 'R' || justification == 'r')
    pad_right_justified(text, width);
  else
    end_program(1);
  return count;
}
