#pragma once
// The memo file: one fixed-width record per line, DOS text, code page 437.
//
//   positions 1-6   date, day month year (two characters each)
//   positions 7-41  description, left-justified, blank-filled
//   positions 42-44 notice days, right-justified, blank-filled
//   then the line end

#include <cstdint>

#include "platform/text_file.h"
#include "store/day_numbers.h"

constexpr char MEMO_FILE[] = "Memoria.dat";
constexpr char TEMP_FILE[] = "$.$";

constexpr int16_t DATE_WIDTH = 6;
constexpr int16_t DESCRIPTION_WIDTH = 35;
constexpr int16_t NOTICE_WIDTH = 3;
constexpr int16_t RECORD_WIDTH = DATE_WIDTH + DESCRIPTION_WIDTH + NOTICE_WIDTH;
constexpr int16_t DESCRIPTION_START = DATE_WIDTH + 1;
constexpr int16_t NOTICE_START = DESCRIPTION_START + DESCRIPTION_WIDTH;

// 46 characters and a terminator: a whole record and its newline always fit,
// and a longer line comes in pieces.
constexpr int16_t LINE_BUFFER_SIZE = 47;

// Opens the memo file for reading; false when it cannot be read.
bool open_memo_for_reading(TextStream& memo);

// The next line of the memo file into line (LINE_BUFFER_SIZE bytes); its
// length, NUL bytes included, or 0 at the end.
inline int16_t read_memo_line(TextStream& stream, char* line) {
  return read_text_line(stream, line, LINE_BUFFER_SIZE);
}

// Writes length bytes of line unchanged; a "\n" stands only at its end.
inline void write_memo_line(TextStream& stream, const char* line, int16_t length) {
  write_text_line(stream, line, static_cast<std::size_t>(length));
}

// Creates or empties the temporary file. On failure the user is told and
// the run will end with status 1.
bool open_temporary_file(TextStream& temp);

// Puts the temporary file in the memo file's place in one atomic step, once
// the scan of memo is complete. Records appended meanwhile by memo entry
// are carried over first. On any failure the memo file keeps its contents,
// the user is told why and the run will end with status 1. Closes both.
void replace_memo_file(TextStream& memo, TextStream& temp);

// Opens the memo file for appending (creating it when missing). On failure
// the user is told and the run will end with status 1.
bool open_memo_for_appending(TextStream& memo);

// Appends one record with its newline; it is on disk when this returns. On
// failure the user is told and the run will end with status 1.
void append_memo_record(TextStream& memo, const char* record);

// Tells the user that another daily check holds the memo file.
void report_daily_check_running();

// A copy of length bytes of line for the screen, NUL bytes as blanks, so
// that the text helpers see the whole line.
void shown_line(char* shown, const char* line, int16_t length);
