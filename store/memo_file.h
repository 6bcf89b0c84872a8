#pragma once
// The memo file: its lines as the listing, the export and the daily check
// read them, the appends of memo entry, and the daily check's replacement.
// What fails is returned (store/failure.h); nothing here is told to the user.

#include <cstdint>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "store/failure.h"
#include "store/memo_record.h"

// Room for a path: a memo file reached through a link lies elsewhere.
constexpr int PATH_SIZE = 4096;

// Where a memo file lies: a directory ("." the current one) and a name.
struct MemoPath {
  const char* directory;
  const char* name;
};

// The memo file of a run: start-up has made SCADORIN_DIR, if set, the
// current directory. A second memo directory is a second MemoPath.
constexpr MemoPath MEMO_PATH = {".", MEMO_FILE_NAME};

// The daily check's copy of its memo file, which may replace it.
struct CheckedCopy {
  TextStream copy;
  long long copied_to;  // the bytes before this are in the copy, or dropped
  bool copying;         // the copy exists
  // Where a piece of an over-long line ends that stays in the copy while its
  // line end is still to come, or -1; and where one ended before the piece
  // read last.
  long long open_line_end;
  long long open_line_end_before;
  // The first failure of the copy, told at the end; nothing is written after it.
  Failure failure;
  // Why this check can change nothing and only reports, or NO_FAILURE.
  Failure kept;
  bool answers_ended;  // no answer comes any more, or none could be kept
  int lock = -1;       // the check's lock, while it is held
};

// An open memo file. Its members are this file's business: the modes only
// pass it to the functions below. Two memo files are two of these.
struct MemoFile {
  TextStream stream;
  char path[PATH_SIZE];         // the path it was opened by
  ResolvedName file;            // the file that path leads to, links followed
  char directory[PATH_SIZE];    // the directory that holds it
  char temporary[PATH_SIZE];    // the file beside it that may replace it
  char line[LINE_BUFFER_SIZE];  // a line read in pieces
  bool checked;                 // opened by the daily check, which may replace it
  CheckedCopy check;
  // Opened for appending while missing: the first record makes it there.
  // No name otherwise.
  MemoPath to_make;
};

// A memo file reached through links is followed only when every link of
// the chain is trusted (store/trusted_links.h): every open refuses it
// otherwise with Step::link_not_trusted, before anything is read or
// written. The chain is resolved once, and the file opened is the one the
// links led to.

// Tells the user that the memo file's lock is held elsewhere and waited
// for, with Step::memo_busy's words: a line on the screen or on standard
// error, as the mode has it.
using TellWaiting = void (*)(const char* words);

// Opens the memo file for reading: Step::memo_missing when there is none,
// Step::memo_not_read when it cannot be read.
Failure open_memo_for_reading(MemoFile& memo, const MemoPath& path);

// For next_memo_line: a line that does not lie whole in the read buffer.
bool read_memo_line(MemoFile& memo, MemoLine& line);

// The next line of the memo file, or false at its end or after a read
// error (memo_reading_failure tells which). The line is valid until the
// next read. Defined here, as it runs for every line: nearly every line
// lies whole in the read buffer and is read where it lies.
inline bool next_memo_line(MemoFile& memo, MemoLine& line) {
  std::size_t length;
  line.text =
      memo.stream.next_line_in_place(LINE_BUFFER_SIZE - 1, length, line.holds_nul, RECORD_WIDTH);
  if (line.text == nullptr) return read_memo_line(memo, line);
  line.length = static_cast<int16_t>(length);
  line.ends_line = true;
  return true;
}

// As next_memo_line, having passed over the whole records that lie in the
// read buffer (RECORD_WIDTH bytes, no control byte, CR LF) for which
// skip(record) is true: they are not read, and no reading of the file
// treats them otherwise. Nearly every record is judged this way.
template <typename Skip>
inline bool next_memo_line(MemoFile& memo, MemoLine& line, Skip skip) {
  memo.stream.skip_usual_lines(RECORD_WIDTH, skip);
  return next_memo_line(memo, line);
}

// Why the reading stopped: NO_FAILURE at the end of the file,
// Step::memo_read_failed after a read error.
Failure memo_reading_failure(const MemoFile& memo);

// The time the memo file was last modified, in UTC.
Failure memo_file_modified(const MemoFile& memo, UtcTime& modified);

void close_memo(MemoFile& memo);

// Opens the memo file for appending. A missing one is made by the first
// record appended, never before; its directory must let it be made.
Failure open_memo_for_appending(MemoFile& memo, const MemoPath& path);

// Appends one record of length bytes, its "\n" included; it is on disk when
// this returns. The memo file's lock is tried without waiting first; when
// another program holds it, tell says so and it is waited for, at most
// LOCK_WAIT_SECONDS. On failure the file is as it was.
Failure append_memo_record(MemoFile& memo, const char* record, int16_t length, TellWaiting tell);

// Where the daily check's copy of the memo file at target goes: beside it,
// in directory, as temporary (PATH_SIZE bytes each); the lock and the sync
// after the rename are the directory's.
void place_copy(const char* target, char* directory, char* temporary);

// The daily check's memo file, read by next_memo_line. A link is followed:
// the file it leads to is read and replaced, in its own directory. Takes
// the check's lock first, never waiting for it. When another check holds
// it (or it cannot be taken), or the file or its directory cannot be
// written, the check can change nothing: memo_check_kept tells why.
Failure open_memo_for_check(MemoFile& memo, const MemoPath& path);

// Why the check opened can change nothing and should only report, every
// due memo left as it is: Step::check_running, memo_not_locked,
// memo_not_writable or directory_read_only; NO_FAILURE when it can.
Failure memo_check_kept(const MemoFile& memo);

// The line read last is to be replaced by length bytes of record, which
// ends where the line's text ends: the line keeps its own line end, as it
// was on disk. Only now is the copy that replaces the memo file made: the
// lines before are copied as they are on disk. A copy that cannot be made
// or written is told by finish_memo_check; the file stays as it was.
void replace_checked_line(MemoFile& memo, const char* record, int16_t length);

// The line read last is to be deleted. A piece that ends a line whose
// earlier pieces stay keeps the line end, so that the next line stays a
// line of its own.
void delete_checked_line(MemoFile& memo);

// Before a due memo's question is asked, when its answer may change the
// file: what was read so far is taken as what a change made during the
// wait is measured against. False when another program changed the file
// since the open, which is then to be read again, or when that could not
// be told (read_checked_memo_again refuses then); true at once for a
// check that only reports, once the answers ended, or once read again.
bool checked_memo_ready_to_ask(MemoFile& memo);

// Before anything was asked or changed: the check reads the memo file
// again from its start, watched from there as it is read; false (told at
// the end) when it cannot.
bool read_checked_memo_again(MemoFile& memo);

// No answer comes any more (the input is at its end): unless a change was
// made already, the file will be left as it is and needs no watching.
void checked_memo_answers_ended(MemoFile& memo);

// After a wait for the user: false when another program changed the memo
// file meanwhile (as finish_memo_check would find), which the check then
// tells at its end, saving nothing; it should ask about no more memos, as
// the lines it would read are not the file's.
bool checked_memo_unchanged(MemoFile& memo);

// Ends the check's work on the memo file and closes it. With no change it
// is left as it was, untouched. Otherwise, under the memo file's lock, the
// file must still hold what the check read (a change by another program,
// an editor saving in place, fails with FILE_CHANGED), the lines after the
// last change and the records appended meanwhile by memo entry are copied,
// the copy gets the file's owner, mode and attributes, is synced and takes
// the file's place in one atomic step, and the directory is synced. On any
// failure before the rename the memo file keeps its contents and no copy
// is left; Step::memo_not_synced comes after it. The lock is waited for
// as append_memo_record waits, told by tell.
Failure finish_memo_check(MemoFile& memo, TellWaiting tell);

// For a reader that must know that what it read was the memo file's whole
// text (the vdir, which removes the events of memos it did not read):
// watch right after the open, ask after the last line. Records appended
// meanwhile count as no change; Step::memo_read_failed (FILE_CHANGED) for
// another program's change, the file cut, or another file in its place.
void watch_memo_for_changes(MemoFile& memo);
Failure memo_changed_while_read(MemoFile& memo);
