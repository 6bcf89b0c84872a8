#pragma once
// The memo file: listing, appending, the export's reading and the daily
// check's replacement. Every failure is told to the user here, naming the
// file and the reason.

#include <cstdint>

#include "platform/file_status.h"
#include "platform/text_file.h"
#include "store/memo_record.h"

// Room for a path: a memo file reached through a link lies elsewhere.
constexpr int PATH_SIZE = 4096;

// Macros, so that each text holding a name is one literal: the memo file,
// the daily check's copy beside it, the memo file as messages name it.
#define MEMO_FILE_NAME "Memoria.dat"
#define TEMP_FILE_NAME "$.$"
#define MEMO_FILE_SHOWN "Memoria.Dat"

// Where a memo file lies: a directory ("." the current one) and a name.
struct MemoPath {
  const char* directory;
  const char* name;
};

// The memo file of a run: start-up has made SCADORIN_DIR, if set, the
// current directory. A second memo directory is a second MemoPath.
constexpr MemoPath MEMO_PATH = {".", MEMO_FILE_NAME};

// An open memo file: the path it was opened by, and its stream.
struct MemoFile {
  char path[PATH_SIZE];
  TextStream stream;
};

// Opens the memo file for reading; false when it cannot be read, the reason
// kept (store/failure_reason.h).
bool open_memo_for_reading(MemoFile& memo, const MemoPath& path);

// The same for the listing. When it cannot be read the user is told that it
// is missing, or why it cannot be read (and the run will end with status 1).
bool open_memo_for_listing(MemoFile& memo, const MemoPath& path);

// The time the memo file was last modified, in UTC; false when the system
// cannot tell, the reason kept.
bool memo_file_modified(const MemoFile& memo, UtcTime& modified);

// True once a read of the memo file failed.
bool memo_read_failed(const MemoFile& memo);

void close_memo(MemoFile& memo);

// The next line of the memo file into line (LINE_BUFFER_SIZE bytes); its
// length, NUL bytes included, or 0 at the end.
inline int16_t read_memo_line(MemoFile& memo, char* line) {
  return read_text_line(memo.stream, line, LINE_BUFFER_SIZE);
}

// Opens the memo file for appending (creating it when missing). On failure
// the user is told and the run will end with status 1.
bool open_memo_for_appending(MemoFile& memo, const MemoPath& path);

// Appends one record with its newline; it is on disk when this returns. On
// failure the user is told and the run will end with status 1.
void append_memo_record(MemoFile& memo, const char* record);

// The daily check's memo file. A link is followed: the file it leads to is
// read and replaced, in its own directory. Takes the check's lock first.
// False when the check cannot run; the user was told why (and the run will
// end with status 1 unless the file is just missing).
bool open_memo_for_check(const MemoPath& path);

// The check's memo file, for next_checked_record.
TextStream& checked_memo();

// The next whole record of the check's memo file, where it lies in the read
// buffer (next_line_in_place, at least RECORD_WIDTH long); nullptr, having
// read nothing, when the next line is not one.
inline const char* next_checked_record(std::size_t& length, bool& holds_nul) {
  return next_line_in_place(checked_memo(), RECORD_WIDTH, LINE_BUFFER_SIZE - 1, length, holds_nul);
}

// Whatever else comes, into line as read_memo_line reads it; its length, or
// 0 at the end. holds_nul: the line holds a NUL byte.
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
