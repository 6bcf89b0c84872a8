#pragma once
// The memo record: one fixed-width record per line, DOS text, code page 437.
//
//   positions 1-6   date, day month year (two characters each)
//   positions 7-41  description, left-justified, blank-filled
//   positions 42-44 notice days, right-justified, blank-filled
//   then the line end
//
// Here: the file names, the layout, one line as read, the readings of its
// fields, and the one builder of a new record.

#include <bit>
#include <cstdint>
#include <cstring>

// Macros, so that each text holding a name is one literal: the memo file,
// the daily check's copy beside it, the memo file as messages name it.
#define MEMO_FILE_NAME "Memoria.dat"
#define TEMP_FILE_NAME "$.$"
#define MEMO_FILE_SHOWN "Memoria.Dat"
// The daily check's lock, one file for each memo file in the user's
// runtime directory: "scadorin-DEVICE-INODE.lock".
#define CHECK_LOCK_NAME "scadorin"

// How long a lock another program holds on the memo file is waited for: a
// login never hangs on it.
constexpr int LOCK_WAIT_SECONDS = 10;

constexpr int16_t DATE_WIDTH = 6;
constexpr int16_t DESCRIPTION_WIDTH = 35;
constexpr int16_t NOTICE_WIDTH = 3;
// The notice read as decimal_value reads it, in NOTICE_WIDTH characters:
// from a minus and two digits to three digits.
constexpr int16_t LOWEST_NOTICE = -99;
constexpr int16_t LARGEST_NOTICE = 999;
static_assert(NOTICE_WIDTH == 3);
constexpr int16_t RECORD_WIDTH = DATE_WIDTH + DESCRIPTION_WIDTH + NOTICE_WIDTH;
constexpr int16_t DESCRIPTION_START = DATE_WIDTH + 1;
constexpr int16_t NOTICE_START = DESCRIPTION_START + DESCRIPTION_WIDTH;

// 46 characters and a terminator: a whole record and its newline always fit,
// and a longer line comes in pieces.
constexpr int16_t LINE_BUFFER_SIZE = 47;

// One line of the memo file as read: length bytes of text, NUL bytes
// possible, not zero-terminated; a line end follows it in the file or not
// (a piece of a line longer than LINE_BUFFER_SIZE - 1 bytes, or a last line
// without one). The line end is never counted nor held in the text.
struct MemoLine {
  const char* text;
  int16_t length;
  bool ends_line;
  bool holds_nul;
};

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

// Both read at most count characters of text, and stop at its terminator
// before that: with no count, the whole zero-terminated text. Defined here,
// as the daily check reads the fields of every line.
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

// The readings of a field of a text of length bytes: a text shorter than
// the field gives the part of it that lies in the text, one that ends
// before it nothing.

// How many bytes of the field lie in the text.
constexpr int16_t field_length(RecordField field, int16_t length) {
  int16_t left = static_cast<int16_t>(length - (field.start - 1));
  if (left <= 0) return 0;
  return left < field.width ? left : field.width;
}

// The field's bytes into text (field.width + 1 bytes), zero-terminated;
// returns their count. A line to be shown is read from its shown copy
// (shown_memo_line), so that a NUL byte shows as a blank.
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

// The field read as digits_value reads it: its leading digits.
inline int16_t field_digits(const char* line, int16_t length, RecordField field) {
  // A whole field, nearly always: read with its width known.
  if (length >= field.start - 1 + field.width)
    return digits_value(line + field.start - 1, field.width);
  return digits_value(line + field.start - 1, field_length(field, length));
}

// The day, month and two-digit year of a line of length bytes whose date
// field is six digits, as field_digits reads them: all six tested and read
// from one eight-byte word, with no loop. False, nothing read, for any other
// line (it is read field by field).
inline bool date_digits(const char* line, int16_t length, int32_t& day, int32_t& month,
                        int32_t& year) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (length < 8) return false;
  constexpr uint64_t HIGH_HALVES = 0x0000F0F0F0F0F0F0ull;
  constexpr uint64_t ZEROS = 0x3030303030303030ull;
  constexpr uint64_t SIXES = 0x0000060606060606ull;
  uint64_t word;
  std::memcpy(&word, line, 8);
  // A digit is 0x30-0x39: 0x3_ before and after adding 6 (with all six
  // 0x3_, no addition carries into the next byte).
  if ((word & HIGH_HALVES) != (ZEROS & HIGH_HALVES) ||
      ((word + SIXES) & HIGH_HALVES) != (ZEROS & HIGH_HALVES)) {
    return false;
  }
  uint64_t digits = word - ZEROS;
  // Each even byte becomes ten times itself plus the next: no byte carries.
  uint64_t pairs = digits * 10 + (digits >> 8);
  day = static_cast<int32_t>(pairs & 0xFF);
  month = static_cast<int32_t>((pairs >> 16) & 0xFF);
  year = static_cast<int32_t>((pairs >> 32) & 0xFF);
  return true;
}

// For a whole record (RECORD_WIDTH bytes or more) whose notice is three
// digits or blanks, at most 0x20-0x29 ("582", " 58", "  5", "5 ", "   "):
// a number that field_number's reading of it never exceeds, and equals
// when the blanks all come first. Tested and read from one word with no
// branch, a byte 0x2N read as the digit N. False, nothing read, for any
// other notice (a sign, a tab, a letter).
inline bool notice_bound(const char* record, int32_t& bound) {
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr uint32_t HIGH_HALVES = 0xF0F0F0;
  constexpr uint32_t ZEROS = 0x303030;
  constexpr uint32_t SIXES = 0x060606;
  constexpr uint32_t BLANK_BITS = 0x101010;  // what a zero has and a blank lacks
  uint32_t word;
  std::memcpy(&word, record + NOTICE_START - 2, 4);  // the description's last byte first
  // The reading stops at the first byte that is no digit, and a digit
  // read in its place counts no less: the bound is never below it.
  const uint32_t digits = (word >> 8) | BLANK_BITS;
  if ((digits & HIGH_HALVES) != ZEROS || ((digits + SIXES) & HIGH_HALVES) != ZEROS) return false;
  const uint32_t values = digits - ZEROS;
  bound =
      static_cast<int32_t>((values & 0xFF) * 100 + ((values >> 8) & 0xFF) * 10 + (values >> 16));
  return true;
}

// The field read as decimal_value reads it: blanks and tabs skipped, an
// optional sign, then digits.
inline int16_t field_number(const char* line, int16_t length, RecordField field) {
  if (length >= field.start - 1 + field.width)
    return decimal_value(line + field.start - 1, field.width);
  return decimal_value(line + field.start - 1, field_length(field, length));
}

// The line as the screens show it, into shown (LINE_BUFFER_SIZE bytes),
// zero-terminated: its text with every NUL byte a blank, so that none ends
// it early, then its line end as "\n" if it has one, which the field that
// reaches it takes with it. Returns the shown length, the "\n" counted.
int16_t shown_memo_line(char* shown, const MemoLine& line);

// Room for a record's date as shown: "DD/MM/YY" and a terminator.
constexpr int16_t SHOWN_DATE_SIZE = 9;

// The record's date as the report and the listing show it: day, month and
// year separated by "/", each as field_text gives it from the shown line.
const char* shown_date(char* date, const char* shown, int16_t length);

// Builds a new record into record (LINE_BUFFER_SIZE bytes) from the texts
// of its fields, in code page 437: the date, then the description
// left-justified and the notice right-justified, each cut or blank-filled to
// its width, then "\n". Control bytes (a tab, a NUL, an escape) are dropped
// first: a record is plain text in fixed columns. Returns its length, the
// "\n" counted.
int16_t build_memo_record(char* record, const char* date, const char* description,
                          const char* notice);
