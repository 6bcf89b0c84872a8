#include "store/memo_file.h"

#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "shell/console.h"
#include "shell/run_status.h"
#include "store/failure_reason.h"

namespace {

constexpr int REASON_SIZE = 256;

constexpr char NOT_READ[] = "Errore di lettura di " MEMO_FILE_SHOWN;
constexpr char NOT_LOCKED[] = "Impossibile bloccare " MEMO_FILE_SHOWN;
constexpr char NOT_REPLACED[] = "Impossibile sostituire " MEMO_FILE_SHOWN;
constexpr char COPY_NOT_MADE[] = "Impossibile creare il file " TEMP_FILE_NAME;
constexpr char COPY_NOT_WRITTEN[] = "Impossibile scrivere il file " TEMP_FILE_NAME;

// "what" names the file; the reason follows. Kept short so that the line
// fits the screen with the usual reasons.
void report_failure(const char* what, const char* reason = last_error_reason()) {
  write_console_text("\n\t %s : %s ! \n", what, reason);
  note_run_failure();
}

void report_memo_file_missing() {
  write_console_text("\t\t\t Manca il file " MEMO_FILE_SHOWN " ! \n\n");
}

void report_memo_file_kept() {
  write_console_text("\t " MEMO_FILE_SHOWN " non \x8A stato modificato. \n");
}

// The check cannot run, or cannot keep its changes; false.
bool report_check_failure(const char* what, const char* reason = last_error_reason()) {
  report_failure(what, reason);
  report_memo_file_kept();
  return false;
}

// The path open takes: the name alone in the current directory.
void join_path(char* file, const MemoPath& path) {
  bool here = std::strcmp(path.directory, ".") == 0;
  std::snprintf(file, PATH_SIZE, "%s%s%s", here ? "" : path.directory, here ? "" : "/", path.name);
}

// The daily check's memo file and the copy that may replace it.
struct CheckedMemo {
  TextStream memo;
  TextStream copy;
  char target[PATH_SIZE];     // the memo file, or the file its link leads to
  char directory[PATH_SIZE];  // the directory that holds it
  char temporary[PATH_SIZE];  // the copy, beside it
  long long copied_to;        // the bytes before this are in the copy, or dropped
  bool copying;               // the copy exists
  // The first failure of the copy, told at the end; nothing is written after it.
  const char* failed_step;
  char failure_reason[REASON_SIZE];
};

CheckedMemo checked;

// Keeps the first failure of the copy; false.
bool copy_failed(const char* what) {
  if (checked.failed_step != nullptr) return false;
  checked.failed_step = what;
  std::snprintf(checked.failure_reason, REASON_SIZE, "%s", last_error_reason());
  return false;
}

// A file with other names would lose them to the rename, and a write-
// protected one keeps its contents, as it did on DOS, although the
// directory would let a rename replace it.
bool start_copy() {
  if (has_other_links(checked.memo) || !file_is_writable(checked.target)) {
    return copy_failed(NOT_REPLACED);
  }
  if (!remove_leftover(checked.temporary)) return copy_failed(COPY_NOT_MADE);
  note_temporary_file(checked.temporary);
  if (!open_text_stream(checked.copy, checked.temporary, 'n')) {
    forget_temporary_file();
    return copy_failed(COPY_NOT_MADE);
  }
  checked.copying = true;
  return true;
}

// Copies the memo file's bytes up to offset as they are; false on failure.
bool copy_unchanged(long long offset) {
  if (offset > checked.copied_to &&
      !copy_text_bytes(checked.memo, checked.copied_to, offset, checked.copy)) {
    return copy_failed(COPY_NOT_WRITTEN);
  }
  checked.copied_to = offset;
  return true;
}

// The copy is complete: under the memo file's lock the records appended
// since the scan ended go over too, then the copy takes the file's place.
// Each step names itself on failure; false then.
bool replace_with_copy() {
  char line[LINE_BUFFER_SIZE];
  if (!lock_text_stream(checked.memo)) return copy_failed(NOT_LOCKED);
  while (read_text_line(checked.memo, line, LINE_BUFFER_SIZE) > 0) {
  }
  if (stream_failed(checked.memo)) return copy_failed(NOT_READ);
  if (!copy_unchanged(text_stream_offset(checked.memo))) return false;
  if (!flush_text_stream(checked.copy)) return copy_failed(COPY_NOT_WRITTEN);
  if (!copy_file_attributes(checked.memo, checked.copy)) return copy_failed(NOT_REPLACED);
  if (!sync_text_stream(checked.copy) || !close_text_stream(checked.copy)) {
    return copy_failed(COPY_NOT_WRITTEN);
  }
  // An editor may have saved the file by a rename while the check waited.
  if (!names_stream_file(checked.memo, checked.target) ||
      !rename_file(checked.temporary, checked.target)) {
    return copy_failed(NOT_REPLACED);
  }
  forget_temporary_file();
  return true;
}

}  // namespace

bool open_memo_for_reading(MemoFile& memo, const MemoPath& path) {
  join_path(memo.path, path);
  return open_text_stream(memo.stream, memo.path, 'r');
}

bool open_memo_for_listing(MemoFile& memo, const MemoPath& path) {
  if (open_memo_for_reading(memo, path)) return true;
  if (last_error_was_missing())
    report_memo_file_missing();
  else
    report_failure("Impossibile leggere " MEMO_FILE_SHOWN);
  return false;
}

bool memo_file_modified(const MemoFile& memo, UtcTime& modified) {
  return text_stream_modified(memo.stream, modified);
}

bool memo_read_failed(const MemoFile& memo) { return stream_failed(memo.stream); }

void close_memo(MemoFile& memo) { close_text_stream(memo.stream); }

bool open_memo_for_check(const MemoPath& path) {
  char file[PATH_SIZE];
  join_path(file, path);
  checked.copying = false;
  checked.failed_step = nullptr;
  checked.copied_to = 0;
  bool found = follow_links(file, checked.target, sizeof checked.target);
  if (!found && !last_error_was_missing()) return report_check_failure(NOT_READ);
  if (!found) std::strcpy(checked.target, file);
  // The copy goes beside the file: "." and TEMP_FILE_NAME for a name in the
  // current directory; the directory without its slash, unless it is the root.
  const char* slash = std::strrchr(checked.target, '/');
  int length = slash == nullptr ? 0 : static_cast<int>(slash - checked.target) + 1;
  std::snprintf(checked.temporary, PATH_SIZE, "%.*s%s", length, checked.target, TEMP_FILE_NAME);
  if (length == 0)
    std::strcpy(checked.directory, ".");
  else
    std::snprintf(checked.directory, PATH_SIZE, "%.*s", length > 1 ? length - 1 : 1,
                  checked.target);

  // Two checks at once would each replace the other's result.
  LockResult lock = lock_daily_check(checked.directory);
  if (lock == LockResult::held_elsewhere) {
    write_console_text("\t\t Un altro controllo delle scadenze \x8A in corso. \n");
    report_memo_file_kept();
    note_run_failure();
    return false;
  }
  if (lock == LockResult::failed) return report_check_failure(NOT_LOCKED);
  // A copy left by a broken run is of no use; one that cannot go is told
  // only if a copy is needed.
  remove_leftover(checked.temporary);

  if (found && open_text_stream(checked.memo, checked.target, 'r')) return true;
  if (found && !last_error_was_missing()) return report_check_failure(NOT_READ);
  report_memo_file_missing();
  return false;
}

TextStream& checked_memo() { return checked.memo; }

int16_t read_checked_line(char* line, bool& holds_nul) {
  // Once there is a copy, unchanged lines go into it from the read buffer
  // before it is read again (a line across its end comes this way), so that
  // they are read once and the disk writes them back while the scan goes on.
  if (checked.copying && checked.failed_step == nullptr)
    copy_unchanged(text_stream_offset(checked.memo));
  int16_t length = read_text_line(checked.memo, line, LINE_BUFFER_SIZE);
  holds_nul = std::memchr(line, '\0', static_cast<std::size_t>(length)) != nullptr;
  return length;
}

void change_checked_line(const char* text, int16_t length) {
  if (checked.failed_step != nullptr) return;
  if (!checked.copying && !start_copy()) return;
  long long line_end = text_stream_offset(checked.memo);
  if (!copy_unchanged(line_offset(checked.memo))) return;
  // The line end stays as the line had it on disk: an LF stays an LF.
  bool ends_line = length > 0 && text[length - 1] == '\n';
  int kept_end = ends_line ? line_end_length(checked.memo) : 0;
  if (kept_end > 0) --length;
  write_text(checked.copy, text, static_cast<std::size_t>(length));
  checked.copied_to = line_end - kept_end;
  copy_unchanged(line_end);
}

void finish_memo_check() {
  // A copy cut short by a read error must not replace the memo file.
  if (stream_failed(checked.memo)) copy_failed(NOT_READ);
  if (checked.copying && checked.failed_step == nullptr && replace_with_copy()) {
    if (!sync_directory(checked.directory))
      report_failure("Impossibile registrare " MEMO_FILE_SHOWN);
    close_text_stream(checked.memo);
    return;
  }
  if (checked.copying) {
    close_text_stream(checked.copy);
    remove_temporary_file();
  }
  close_text_stream(checked.memo);
  if (checked.failed_step != nullptr)
    report_check_failure(checked.failed_step, checked.failure_reason);
}

bool open_memo_for_appending(MemoFile& memo, const MemoPath& path) {
  join_path(memo.path, path);
  if (open_text_stream(memo.stream, memo.path, 'a')) return true;
  report_failure("Impossibile scrivere in " MEMO_FILE_SHOWN);
  return false;
}

void append_memo_record(MemoFile& memo, const char* record) {
  if (!append_text_record(memo.stream, record, std::strlen(record)))
    report_failure("Impossibile aggiungere a " MEMO_FILE_SHOWN);
}
