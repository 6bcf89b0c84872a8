#pragma once
// Small operations on zero-terminated code page 437 texts. Positions count
// from 1. Each text result lives in its helper's own area, valid until the
// next call of that helper.

#include <cstdint>

constexpr int16_t MID_AREA_SIZE = 256;
constexpr int16_t LEFT_AREA_SIZE = 256;
constexpr int16_t REPEAT_AREA_SIZE = 80;

// At most count characters of text from position start.
const char* mid_part(const char* text, int16_t start, int16_t count);
// At most the first count characters of text.
const char* left_part(const char* text, int16_t count);
// count copies of character.
const char* repeat_char(int16_t count, char character);
// The value of the leading digits, modulo 2^16.
int16_t digits_value(const char* text);
// Leading blanks and tabs skipped, an optional sign, then digits.
int16_t decimal_value(const char* text);
