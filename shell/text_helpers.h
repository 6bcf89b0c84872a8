#pragma once
// Small operations on zero-terminated code page 437 texts. repeat_char's
// result lives in its own area, valid until its next call.
//
// digits_value and decimal_value are defined here, as the record's
// readings use them for every line of the memo file.

#include <cstdint>

constexpr int16_t REPEAT_AREA_SIZE = 80;

namespace text_helper_detail {

inline uint16_t leading_digits(const char* text) {
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
  return value;
}

}  // namespace text_helper_detail

// count copies of character.
const char* repeat_char(int16_t count, char character);

// A copy of length bytes of line for the screen, zero-terminated, NUL bytes
// as blanks so that none ends the text early; shown holds length + 1 bytes.
void shown_line(char* shown, const char* line, int16_t length);

// The value of the leading digits, modulo 2^16.
inline int16_t digits_value(const char* text) {
  return static_cast<int16_t>(text_helper_detail::leading_digits(text));
}

// Leading blanks and tabs skipped, an optional sign, then digits.
inline int16_t decimal_value(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = false;
  if (*text == '-' || *text == '+') {
    negative = *text == '-';
    ++text;
  }
  uint16_t value = text_helper_detail::leading_digits(text);
  if (negative) value = static_cast<uint16_t>(0u - value);
  return static_cast<int16_t>(value);
}
