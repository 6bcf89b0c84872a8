#include <cstring>

#include "platform/file_system.h"
#include "shell/console.h"
#include "shell/run_status.h"
#include "store/memo_record.h"

namespace {

// The memo file as the messages spell it.
constexpr char MEMO_FILE_SHOWN[] = "Memoria.Dat";
constexpr int REASON_SIZE = 256;

// "what" names the file; the reason follows. Kept short so that the line
// fits the screen with the usual reasons.
void report_failure(const char* what, const char* reason) {
  write_console_text("\n\t %s : %s ! \n", what, reason);
  note_run_failure();
}

void report_failure(const char* what) { report_failure(what, last_error_reason()); }

void report_memo_file_kept() {
  write_console_text("\t %s non \x8A stato modificato. \n", MEMO_FILE_SHOWN);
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

void note_copy_failure(const char* what) {
  if (checked.failed_step != nullptr) return;
  checked.failed_step = what;
  std::strncpy(checked.failure_reason, last_error_reason(), REASON_SIZE - 1);
  checked.failure_reason[REASON_SIZE - 1] = '\0';
}

// directory and temporary from target: "." and TEMP_FILE for a name in
// the current directory.
void place_copy_beside_target() {
  const char* slash = std::strrchr(checked.target, '/');
  if (slash == nullptr) {
    std::strcpy(checked.directory, ".");
    std::strcpy(checked.temporary, TEMP_FILE);
    return;
  }
  auto length = static_cast<std::size_t>(slash - checked.target);
  std::memcpy(checked.directory, checked.target, length == 0 ? 1 : length);
  checked.directory[length == 0 ? 1 : length] = '\0';
  std::memcpy(checked.temporary, checked.target, length + 1);
  std::strcpy(checked.temporary + length + 1, TEMP_FILE);
}

// A file with other names would lose them to the rename, and a write-
// protected one keeps its contents, as it did on DOS, although the
// directory would let a rename replace it.
bool start_copy() {
  if (has_other_links(checked.memo) || !file_is_writable(checked.target)) {
    note_copy_failure("Impossibile sostituire Memoria.Dat");
    return false;
  }
  if (!remove_leftover(checked.temporary)) {
    note_copy_failure("Impossibile creare il file $.$");
    return false;
  }
  note_temporary_file(checked.temporary);
  if (!open_text_stream(checked.copy, checked.temporary, 'n')) {
    forget_temporary_file();
    note_copy_failure("Impossibile creare il file $.$");
    return false;
  }
  checked.copying = true;
  return true;
}

// Copies the memo file's bytes up to offset as they are; false on failure.
bool copy_unchanged(long long offset) {
  if (offset > checked.copied_to &&
      !copy_text_bytes(checked.memo, checked.copied_to, offset, checked.copy)) {
    note_copy_failure("Impossibile scrivere il file $.$");
    return false;
  }
  checked.copied_to = offset;
  return true;
}

// The copy is complete: under the memo file's lock the records appended
// since the scan ended go over too, then the copy takes the file's place.
// Each step names itself on failure; false then.
bool replace_with_copy() {
  char line[LINE_BUFFER_SIZE];
  if (!lock_text_stream(checked.memo)) {
    note_copy_failure("Impossibile bloccare Memoria.Dat");
    return false;
  }
  while (read_memo_line(checked.memo, line) > 0) {
  }
  if (stream_failed(checked.memo)) {
    note_copy_failure("Errore di lettura di Memoria.Dat");
    return false;
  }
  if (!copy_unchanged(text_stream_offset(checked.memo))) return false;
  if (!flush_text_stream(checked.copy)) {
    note_copy_failure("Impossibile scrivere il file $.$");
    return false;
  }
  if (!copy_file_attributes(checked.memo, checked.copy)) {
    note_copy_failure("Impossibile sostituire Memoria.Dat");
    return false;
  }
  if (!sync_text_stream(checked.copy) || !close_text_stream(checked.copy)) {
    note_copy_failure("Impossibile scrivere il file $.$");
    return false;
  }
  // An editor may have saved the file by a rename while the check waited.
  if (!names_stream_file(checked.memo, checked.target) ||
      !rename_file(checked.temporary, checked.target)) {
    note_copy_failure("Impossibile sostituire Memoria.Dat");
    return false;
  }
  forget_temporary_file();
  return true;
}

}  // namespace

bool open_memo_for_reading(TextStream& memo) { return open_text_stream(memo, MEMO_FILE, 'r'); }

bool open_memo_for_listing(TextStream& memo) {
  if (open_memo_for_reading(memo)) return true;
  if (last_error_was_missing())
    write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n");
  else
    report_failure("Impossibile leggere Memoria.Dat");
  return false;
}

bool open_memo_for_check() {
  checked.copying = false;
  checked.failed_step = nullptr;
  checked.copied_to = 0;
  bool found = follow_links(MEMO_FILE, checked.target, sizeof checked.target);
  if (!found && !last_error_was_missing()) {
    report_failure("Errore di lettura di Memoria.Dat");
    report_memo_file_kept();
    return false;
  }
  if (!found) std::strcpy(checked.target, MEMO_FILE);
  place_copy_beside_target();

  // Two checks at once would each replace the other's result.
  LockResult lock = lock_daily_check(checked.directory);
  if (lock == LockResult::held_elsewhere) {
    report_daily_check_running();
    return false;
  }
  if (lock == LockResult::failed) {
    report_failure("Impossibile bloccare Memoria.Dat");
    report_memo_file_kept();
    return false;
  }
  // A copy left by a broken run is of no use; one that cannot go is told
  // only if a copy is needed.
  remove_leftover(checked.temporary);

  if (!found || !open_text_stream(checked.memo, checked.target, 'r')) {
    if (!found || last_error_was_missing()) {
      write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n");
    } else {
      report_failure("Errore di lettura di Memoria.Dat");
      report_memo_file_kept();
    }
    return false;
  }
  return true;
}

TextStream& checked_memo() { return checked.memo; }

int16_t read_checked_line(char* line, bool& holds_nul) {
  // Once there is a copy, unchanged lines go into it from the read buffer
  // before it is read again (a line across its end comes this way), so that
  // they are read once and the disk writes them back while the scan goes on.
  long long offset = text_stream_offset(checked.memo);
  if (checked.copying && offset > checked.copied_to && checked.failed_step == nullptr)
    copy_unchanged(offset);
  int16_t length = read_memo_line(checked.memo, line);
  holds_nul = std::memchr(line, '\0', static_cast<std::size_t>(length)) != nullptr;
  return length;
}

void change_checked_line(const char* text, int16_t length) {
  if (checked.failed_step != nullptr) return;
  if (!checked.copying && !start_copy()) return;
  long long line_end = text_stream_offset(checked.memo);
  if (!copy_unchanged(line_offset(checked.memo))) return;
  write_memo_line(checked.copy, text, length);
  checked.copied_to = line_end;
}

void finish_memo_check() {
  if (checked.failed_step == nullptr && stream_failed(checked.memo)) {
    // A copy cut short by a read error must not replace the memo file.
    note_copy_failure("Errore di lettura di Memoria.Dat");
  }
  if (checked.copying && checked.failed_step == nullptr && replace_with_copy()) {
    if (!sync_directory(checked.directory)) report_failure("Impossibile registrare Memoria.Dat");
    close_text_stream(checked.memo);
    return;
  }
  if (checked.copying) {
    close_text_stream(checked.copy);
    remove_temporary_file();
  }
  close_text_stream(checked.memo);
  if (checked.failed_step == nullptr) return;
  report_failure(checked.failed_step, checked.failure_reason);
  report_memo_file_kept();
}

bool open_memo_for_appending(TextStream& memo) {
  if (open_text_stream(memo, MEMO_FILE, 'a')) return true;
  report_failure("Impossibile scrivere in Memoria.Dat");
  return false;
}

void append_memo_record(TextStream& memo, const char* record) {
  if (!append_text_record(memo, record, std::strlen(record)))
    report_failure("Impossibile aggiungere a Memoria.Dat");
}

void report_daily_check_running() {
  write_console_text("\t\t Un altro controllo delle scadenze \x8A in corso. \n");
  report_memo_file_kept();
  note_run_failure();
}
