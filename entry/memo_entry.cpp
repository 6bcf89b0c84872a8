#include "entry/memo_entry.h"

#include "console/console.h"
#include "entry/input_field.h"
#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

// Prints every memo of the memo file, or says why there is none. Returns
// what kept it from reading the file (not a missing one).
Failure list_memos(const MemoPath& path) {
  MemoFile memo;
  Failure failure = open_memo_for_reading(memo, path);
  if (failure.step == Step::memo_missing) {
    show_memo_file_missing();
    return NO_FAILURE;
  }
  if (failed(failure)) {
    show_failure(failure);
    return failure;
  }
  write_console_text("\t Promemoria presenti: \n\n");

  char shown[LINE_BUFFER_SIZE];
  char date[SHOWN_DATE_SIZE];
  char description[DESCRIPTION_WIDTH + 1];
  char notice[NOTICE_WIDTH + 1];
  MemoLine line;
  while (next_memo_line(memo, line)) {
    int16_t length = shown_memo_line(shown, line);
    field_text(description, shown, length, DESCRIPTION_FIELD);
    field_text(notice, shown, length, NOTICE_FIELD);
    write_console_text(" Il %s\t%s\t\t (-%s giorni) \n", shown_date(date, shown, length),
                       description, notice);
  }
  // A list cut short by a read error says so.
  failure = memo_reading_failure(memo);
  close_memo(memo);
  if (failed(failure)) show_failure(failure);
  return failure;
}

// Reads new memos until an empty date, appending each confirmed one.
// Returns the exit status.
int enter_new_memos(const MemoPath& path) {
  MemoFile memo;
  // Nothing typed may be lost in a stream that did not open.
  Failure failure = open_memo_for_appending(memo, path);
  if (failed(failure)) {
    show_failure(failure);
    return 1;
  }

  int status = 0;
  write_console_text("\n\n\t\t Inserisci nuovi pro-memoria: \n\n");
  char date_text[DATE_WIDTH + 1];
  char description_text[DESCRIPTION_WIDTH + 1];
  char notice_text[NOTICE_WIDTH + 1];
  char record[LINE_BUFFER_SIZE];
  for (;;) {
    take_replaced_characters();  // those of a memo asked again are not this one's
    write_console_text(" Data   GGMMAA : ");
    int16_t count = input_field(date_text, DATE_WIDTH, 'r');
    if (count == 0) break;
    // Only a day that exists is taken; anything else is asked again.
    CalendarDay due;
    if (!read_typed_date(date_text, due)) continue;

    write_console_text(" Descrizione   : ");
    input_field(description_text, DESCRIPTION_WIDTH, 'l');
    write_console_text(" Preavviso GGG : ");
    input_field(notice_text, NOTICE_WIDTH, 'r');
    int16_t length = build_memo_record(record, date_text, description_text, notice_text);

    set_attribute(ATTR_BOLD);
    field_text(date_text, record, length, DATE_FIELD);
    field_text(description_text, record, length, DESCRIPTION_FIELD);
    field_text(notice_text, record, length, NOTICE_FIELD);
    write_console_text("\n Il %s: %s (-%s giorni) \n", date_text, description_text, notice_text);
    set_attribute(ATTR_RESET);
    const char* replaced = take_replaced_characters();
    if (*replaced != '\0') write_console_text("\t %s %s \n", replaced_characters_words(), replaced);

    write_console_text("\n\t\t\t Confermi ? ");
    if (ask_yes_no() == 'S') {
      failure = append_memo_record(memo, record, length, show_notice);
      if (failed(failure)) {
        show_failure(failure);
        write_console_text("\t %s \n", memo_not_stored_words());
        status = 1;
      }
    }
    write_console_text("\n");
  }
  close_memo(memo);
  return status;
}

}  // namespace

int run_memo_entry(const MemoPath& path) {
  clear_screen();
  move_cursor(3, 1);
  set_attribute(ATTR_BOLD);
  write_console_text("\t\t      %s \n", credits_text);
  set_attribute(ATTR_RESET);
  write_console_text("\n\t\t    Le tue scadenze, ogni giorno al login \n\n");
  set_attribute(ATTR_GREEN);
  write_console_text("\n\t Usa:        Scadorin     per inserire nuovi promemoria \n");
  write_console_text("\t Inserisci:  Scadorin -d  in Autoexec.bat \n\n\n");
  set_attribute(ATTR_RESET);

  Failure listed = list_memos(path);
  // Another user's link is not followed for appending either: said once.
  if (listed.step == Step::link_not_trusted) return 1;
  int status = enter_new_memos(path);
  return failed(listed) ? 1 : status;
}
