#include "shell/text_helpers.h"

#include <cstring>

namespace {

char mid_area[MID_AREA_SIZE];
char left_area[LEFT_AREA_SIZE];
char repeat_area[REPEAT_AREA_SIZE];

// True when text has at least length characters before its terminator.
// memchr stops at the first match, so nothing past the terminator is read.
bool reaches(const char* text, int length) {
  return length <= 0 || std::memchr(text, '\0', static_cast<std::size_t>(length)) == nullptr;
}

// Copies at most count characters of text into area, stopping at the
// terminator, and ends the copy; one pass, as results are a few bytes.
const char* copy_part(char* area, const char* text, int count) {
  int taken = 0;
  for (; taken < count && text[taken] != '\0'; ++taken) area[taken] = text[taken];
  area[taken] = '\0';
  return area;
}

}  // namespace

const char* mid_part(const char* text, int16_t start, int16_t count) {
  // A start below 1 would read before the text: it counts as 1.
  int next = start > 1 ? start - 1 : 0;
  if (count > MID_AREA_SIZE - 1) count = MID_AREA_SIZE - 1;
  // A text that ends before the start gives an empty part.
  if (!reaches(text, next)) return copy_part(mid_area, text, 0);
  return copy_part(mid_area, text + next, count);
}

const char* left_part(const char* text, int16_t count) {
  if (count > LEFT_AREA_SIZE - 1) count = LEFT_AREA_SIZE - 1;
  return copy_part(left_area, text, count);
}

const char* repeat_char(int16_t count, char character) {
  if (count > REPEAT_AREA_SIZE - 1) count = REPEAT_AREA_SIZE - 1;
  int16_t i = 0;
  for (; i < count; ++i) repeat_area[i] = character;
  repeat_area[i] = '\0';
  return repeat_area;
}

int16_t digits_value(const char* text) {
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
  return static_cast<int16_t>(value);
}

int16_t decimal_value(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') {
    negative = *text == '-';
    ++text;
  }
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
