#pragma once
// Small operations on zero-terminated code page 437 texts. repeat_char's
// result lives in its own area, valid until its next call.
//
// digits_value and decimal_value are defined here, as the record's
// readings use them for every line of the memo file.

#include <cstdint>

constexpr int16_t REPEAT_AREA_SIZE = 80;

// count copies of character.
const char* repeat_char(int16_t count, char character);

// A copy of length bytes of line for the screen, zero-terminated, NUL bytes
// as blanks so that none ends the text early; shown holds length + 1 bytes.
void shown_line(char* shown, const char* line, int16_t length);

// Both read at most count characters of text, and stop at its terminator
// before that: with no count, the whole zero-terminated text.
constexpr int16_t WHOLE_TEXT = INT16_MAX;

// The value of the leading digits, modulo 2^16.
inline int16_t digits_value(const char* text, int16_t count = WHOLE_TEXT) {
  uint16_t value = 0;
  for (int16_t at = 0; at < count && text[at] >= '0' && text[at] <= '9'; ++at)
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(text[at] - '0'));
  return static_cast<int16_t>(value);
}

// Leading blanks and tabs skipped, an optional sign, then digits.
inline int16_t decimal_value(const char* text, int16_t count = WHOLE_TEXT) {
  int16_t at = 0;
  while (at < count && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < count && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  auto value = static_cast<uint16_t>(digits_value(text + at, static_cast<int16_t>(count - at)));
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
