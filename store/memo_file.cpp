#include "store/memo_record.h"

#include "platform/file_system.h"
#include "platform/short_bytes.h"
#include "shell/console.h"
#include "shell/run_status.h"

namespace {

// The memo file as the messages spell it.
constexpr char MEMO_FILE_SHOWN[] = "Memoria.Dat";

// "what" names the file; the reason follows. Kept short so that the line
// fits the screen with the usual reasons.
void report_failure(const char* what) {
  write_console_text("\n\t %s : %s ! \n", what, last_error_reason());
  note_run_failure();
}

void report_memo_file_kept() {
  write_console_text("\t %s non \x8A stato modificato. \n", MEMO_FILE_SHOWN);
}

}  // namespace

bool open_memo_for_reading(TextStream& memo) { return open_text_stream(memo, MEMO_FILE, 'r'); }

bool open_temporary_file(TextStream& temp) {
  if (open_text_stream(temp, TEMP_FILE, 'w')) return true;
  report_failure("Impossibile creare il file $.$");
  report_memo_file_kept();
  return false;
}

void replace_memo_file(TextStream& memo, TextStream& temp) {
  char line[LINE_BUFFER_SIZE];
  int16_t length;

  // Under the lock no record can be appended any more; those appended
  // since the scan reached the end are carried over unchanged.
  lock_text_stream(memo);
  while ((length = read_memo_line(memo, line)) > 0) write_memo_line(temp, line, length);

  if (stream_failed(memo)) {
    // A copy cut short by a read error must not replace the memo file.
    report_failure("Errore di lettura di Memoria.Dat");
  } else if (!flush_text_stream(temp) || !copy_permissions(memo, temp) ||
             !sync_text_stream(temp) || !close_text_stream(temp)) {
    // The bits are given only once the whole copy was written, so a copy
    // that could not be written leaves whatever $.$ names as it was
    // (/dev/full); one sync then makes the copy and its bits durable before
    // the rename, a disk commit fewer than a sync on each side of them.
    report_failure("Impossibile scrivere il file $.$");
  } else if (!file_is_writable(MEMO_FILE) || !rename_file(TEMP_FILE, MEMO_FILE)) {
    // A write-protected memo file keeps its contents, as it did on DOS,
    // although the directory would let a rename replace it.
    report_failure("Impossibile sostituire Memoria.Dat");
  } else {
    if (!sync_directory()) report_failure("Impossibile registrare Memoria.Dat");
    close_text_stream(memo);
    return;
  }
  report_memo_file_kept();
  close_text_stream(temp);
  close_text_stream(memo);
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

void shown_line(char* shown, const char* line, int16_t length) {
  // A NUL in a line is rare: copy whole, then blank each one found.
  const auto size = static_cast<std::size_t>(length);
  copy_short(shown, line, size);
  for (std::size_t at = find_short(shown, size, '\0'); at < size;
       at += 1 + find_short(shown + at + 1, size - at - 1, '\0'))
    shown[at] = ' ';
  shown[length] = '\0';
}
