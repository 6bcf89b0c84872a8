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

// Room for a path: a memo file reached through a link lies elsewhere.
constexpr int PATH_SIZE = 4096;

// Opens the memo file for reading; false when it cannot be read.
bool open_memo_for_reading(TextStream& memo);

// Opens the memo file for the listing. When it cannot be read the user is
// told: that it is missing, or why it cannot be read (and the run will end
// with status 1).
bool open_memo_for_listing(TextStream& memo);

// The next line of the memo file into line (LINE_BUFFER_SIZE bytes); its
// length, NUL bytes included, or 0 at the end.
inline int16_t read_memo_line(TextStream& stream, char* line) {
  return read_text_line(stream, line, LINE_BUFFER_SIZE);
}

// Writes length bytes of line unchanged; a "\n" stands only at its end.
inline void write_memo_line(TextStream& stream, const char* line, int16_t length) {
  write_text_line(stream, line, static_cast<std::size_t>(length));
}

// The daily check's memo file. A link is followed: the file it leads to is
// read and replaced, in its own directory. Takes the check's lock first.
// False when the check cannot run; the user was told why (and the run will
// end with status 1 unless the file is just missing).
bool open_memo_for_check();

// The check's memo file, for reading its records where they lie:
// next_checked_record, then read_checked_line for whatever else comes.
TextStream& checked_memo();

// The next whole record of the check's memo file with its line end (CR LF or
// LF, not counted in length), where it lies in the read buffer, not zero-
// terminated; nullptr, having read nothing, when the next line is not one.
inline const char* next_checked_record(std::size_t& length, bool& holds_nul) {
  return next_line_in_place(checked_memo(), RECORD_WIDTH, LINE_BUFFER_SIZE - 1, length, holds_nul);
}

// The next line of the check's memo file into line as read_memo_line reads
// it; its length, or 0 at the end. holds_nul: the line holds a NUL byte.
int16_t read_checked_line(char* line, bool& holds_nul);

// The line read last is to be replaced by length bytes of text (nothing:
// deleted). Only now is the copy that replaces the memo file made: the
// lines before are copied as they are on disk. A copy that cannot be made
// or written is told at the end; the file stays as it was.
void change_checked_line(const char* text, int16_t length);

// Ends the check's work on the memo file. With no change it is left as it
// was, untouched. Otherwise, under the memo file's lock, the lines after the
// last change and records appended meanwhile by memo entry are copied, the
// copy gets the file's owner, mode and attributes, is synced and takes the
// file's place in one atomic step, and the directory is synced. On any
// failure the memo file keeps its contents, no copy is left, the user is
// told why and the run will end with status 1.
void finish_memo_check();

// Opens the memo file for appending (creating it when missing). On failure
// the user is told and the run will end with status 1.
bool open_memo_for_appending(TextStream& memo);

// Appends one record with its newline; it is on disk when this returns. On
// failure the user is told and the run will end with status 1.
void append_memo_record(TextStream& memo, const char* record);

// Tells the user that another daily check holds the memo file.
void report_daily_check_running();
