#pragma once
// Small operations on zero-terminated code page 437 texts. Positions count
// from 1. Each text result lives in its helper's own area, valid until the
// next call of that helper.
//
// mid_part, left_part, digits_value and decimal_value are defined here, so
// that each call, made for every line of the memo file with fixed positions,
// compiles to a few instructions of its own.

#include <cstdint>
#include <cstring>

constexpr int16_t MID_AREA_SIZE = 256;
constexpr int16_t LEFT_AREA_SIZE = 256;
constexpr int16_t REPEAT_AREA_SIZE = 80;

namespace text_helper_detail {

inline char mid_area[MID_AREA_SIZE];
inline char left_area[LEFT_AREA_SIZE];

// True when text has at least length characters before its terminator.
// memchr stops at the first match, so nothing past the terminator is read.
inline bool reaches(const char* text, int length) {
  return length <= 0 || std::memchr(text, '\0', static_cast<std::size_t>(length)) == nullptr;
}

// Copies at most count characters of text into area, stopping at the
// terminator, and ends the copy.
inline const char* copy_part(char* area, const char* text, int count) {
  int taken = 0;
  for (; taken < count && text[taken] != '\0'; ++taken) area[taken] = text[taken];
  area[taken] = '\0';
  return area;
}

inline uint16_t leading_digits(const char* text) {
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10u + static_cast<uint16_t>(*text - '0'));
  return value;
}

}  // namespace text_helper_detail

// At most count characters of text from position start.
inline const char* mid_part(const char* text, int16_t start, int16_t count) {
  using namespace text_helper_detail;
  // A start below 1 would read before the text: it counts as 1.
  int next = start > 1 ? start - 1 : 0;
  if (count > MID_AREA_SIZE - 1) count = MID_AREA_SIZE - 1;
  // A text that ends before the start gives an empty part.
  if (!reaches(text, next)) return copy_part(mid_area, text, 0);
  return copy_part(mid_area, text + next, count);
}

// At most the first count characters of text.
inline const char* left_part(const char* text, int16_t count) {
  using namespace text_helper_detail;
  if (count > LEFT_AREA_SIZE - 1) count = LEFT_AREA_SIZE - 1;
  return copy_part(left_area, text, count);
}

// count copies of character.
const char* repeat_char(int16_t count, char character);

// A copy of length bytes of line for the screen, NUL bytes as blanks, so
// that the text helpers see the whole line; shown holds length + 1 bytes.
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
