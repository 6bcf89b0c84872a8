#pragma once
// The memo record: one fixed-width record per line, DOS text, code page 437.
//
//   positions 1-6   date, day month year (two characters each)
//   positions 7-41  description, left-justified, blank-filled
//   positions 42-44 notice days, right-justified, blank-filled
//   then the line end

#include <cstdint>
#include <cstring>

#include "shell/text_helpers.h"

constexpr int16_t DATE_WIDTH = 6;
constexpr int16_t DESCRIPTION_WIDTH = 35;
constexpr int16_t NOTICE_WIDTH = 3;
constexpr int16_t RECORD_WIDTH = DATE_WIDTH + DESCRIPTION_WIDTH + NOTICE_WIDTH;
constexpr int16_t DESCRIPTION_START = DATE_WIDTH + 1;
constexpr int16_t NOTICE_START = DESCRIPTION_START + DESCRIPTION_WIDTH;

// 46 characters and a terminator: a whole record and its newline always fit,
// and a longer line comes in pieces.
constexpr int16_t LINE_BUFFER_SIZE = 47;

// A named sub-field of the record: its first position (from 1) and width.
struct RecordField {
  int16_t start;
  int16_t width;
};

constexpr RecordField DAY_FIELD = {1, 2};
constexpr RecordField MONTH_FIELD = {3, 2};
constexpr RecordField YEAR_FIELD = {5, 2};
constexpr RecordField DATE_FIELD = {1, DATE_WIDTH};
constexpr RecordField DESCRIPTION_FIELD = {DESCRIPTION_START, DESCRIPTION_WIDTH};
constexpr RecordField NOTICE_FIELD = {NOTICE_START, NOTICE_WIDTH};

// The readings of a field of a line of length bytes, as read (the line end,
// if any, counted): a line shorter than the field gives the part of it that
// lies in the line, one that ends before it nothing.

// How many bytes of the field lie in the line.
constexpr int16_t field_length(RecordField field, int16_t length) {
  int16_t left = static_cast<int16_t>(length - (field.start - 1));
  if (left <= 0) return 0;
  return left < field.width ? left : field.width;
}

// The field's bytes into text (field.width + 1 bytes), zero-terminated;
// returns their count. A line to be shown is read from its shown_line
// copy, so that a NUL byte shows as a blank. Defined here, as the listing
// reads every field of every line.
inline int16_t field_text(char* text, const char* line, int16_t length, RecordField field) {
  int16_t taken = field_length(field, length);
  // A whole field, nearly always: copied with its width known.
  if (taken == field.width)
    std::memcpy(text, line + field.start - 1, static_cast<std::size_t>(field.width));
  else
    std::memcpy(text, line + field.start - 1, static_cast<std::size_t>(taken));
  text[taken] = '\0';
  return taken;
}

// The field read as digits_value reads it: its leading digits. Defined
// here, as the daily check reads the date of every line.
inline int16_t field_digits(const char* line, int16_t length, RecordField field) {
  // A whole field, nearly always: read with its width known.
  if (length >= field.start - 1 + field.width)
    return digits_value(line + field.start - 1, field.width);
  return digits_value(line + field.start - 1, field_length(field, length));
}

// The field read as decimal_value reads it: blanks and tabs skipped, an
// optional sign, then digits. The daily check reads every line's notice.
inline int16_t field_number(const char* line, int16_t length, RecordField field) {
  if (length >= field.start - 1 + field.width)
    return decimal_value(line + field.start - 1, field.width);
  return decimal_value(line + field.start - 1, field_length(field, length));
}

// Room for a record's date as shown: "DD/MM/YY" and a terminator.
constexpr int16_t SHOWN_DATE_SIZE = 9;

// The record's date as the report and the listing show it: day, month and
// year separated by "/", each as field_text gives it from the line.
const char* shown_date(char* date, const char* line, int16_t length);
