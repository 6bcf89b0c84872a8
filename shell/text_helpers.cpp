#include "shell/text_helpers.h"

namespace {

char mid_area[MID_AREA_SIZE];
char left_area[LEFT_AREA_SIZE];
char repeat_area[REPEAT_AREA_SIZE];

// The length of text, but never more than limit: nothing past what a
// result could take is read.
int16_t bounded_length(const char* text, int16_t limit) {
  int16_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  return length;
}

}  // namespace

const char* mid_part(const char* text, int16_t start, int16_t count) {
  int16_t taken = 0;
  // A start below 1 would read before the text: it counts as 1.
  int16_t next = start > 1 ? static_cast<int16_t>(start - 1) : 0;
  if (count > MID_AREA_SIZE - 1) count = MID_AREA_SIZE - 1;
  // Walk to the start without passing the terminator.
  int16_t skipped = 0;
  while (skipped < next && text[skipped] != '\0') ++skipped;
  if (skipped == next) {
    while (taken < count && text[next + taken] != '\0') {
      mid_area[taken] = text[next + taken];
      ++taken;
    }
  }
  mid_area[taken] = '\0';
  return mid_area;
}

const char* left_part(const char* text, int16_t count) {
  if (count > LEFT_AREA_SIZE - 1) count = LEFT_AREA_SIZE - 1;
  int16_t length = count > 0 ? bounded_length(text, count) : 0;
  for (int16_t i = 0; i < length; ++i) left_area[i] = text[i];
  left_area[length] = '\0';
  return left_area;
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
