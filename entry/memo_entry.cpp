#include "entry/memo_entry.h"

#include <cstdio>
#include <cstring>

#include "entry/input_field.h"
#include "entry/memo_listing.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

// Reads new memos until an empty date, appending each confirmed one.
void enter_new_memos(const MemoPath& path) {
  MemoFile memo;
  // Nothing typed may be lost in a stream that did not open.
  if (!open_memo_for_appending(memo, path)) return;

  write_console_text("\n\n\t\t Inserisci nuovi pro-memoria: \n\n");
  char date_text[DATE_WIDTH + 1];
  char description_text[DESCRIPTION_WIDTH + 1];
  char notice_text[NOTICE_WIDTH + 1];
  char record[LINE_BUFFER_SIZE];
  for (;;) {
    write_console_text(" Data   GGMMAA : ");
    int16_t count = input_field(date_text, DATE_WIDTH, 'r');
    if (count == 0) break;
    // Only a day that exists is taken; anything else is asked again.
    CalendarDay due;
    if (count != DATE_WIDTH || !read_calendar_day(date_text, due)) continue;

    write_console_text(" Descrizione   : ");
    input_field(description_text, DESCRIPTION_WIDTH, 'l');
    write_console_text(" Preavviso GGG : ");
    input_field(notice_text, NOTICE_WIDTH, 'r');

    std::snprintf(record, sizeof record, "%s%s%s\n", date_text, description_text, notice_text);

    set_attribute(ATTR_BOLD);
    // Shown as the record holds them: a typed NUL ends the record there.
    auto length = static_cast<int16_t>(std::strlen(record));
    field_text(date_text, record, length, DATE_FIELD);
    field_text(description_text, record, length, DESCRIPTION_FIELD);
    field_text(notice_text, record, length, NOTICE_FIELD);
    write_console_text("\n Il %s: %s (-%s giorni) \n", date_text, description_text, notice_text);
    set_attribute(ATTR_RESET);

    write_console_text("\n\t\t\t Confermi ? ");
    if (ask_yes_no() == 'S') append_memo_record(memo, record);
    write_console_text("\n");
  }
  close_memo(memo);
}

}  // namespace

void run_memo_entry(const MemoPath& path) {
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

  list_memos(path);
  enter_new_memos(path);
}
