#include "entry/memo_entry.h"

#include <cstring>

#include "entry/input_field.h"
#include "entry/memo_listing.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/text_helpers.h"
#include "store/memo_record.h"

void enter_new_memos() {
  TextStream memo;
  // Nothing typed may be lost in a stream that did not open.
  if (!open_memo_for_appending(memo)) return;

  write_console_text("\n\n\t\t Inserisci nuovi pro-memoria: \n\n");
  char date_text[DATE_WIDTH + 1];
  char description_text[DESCRIPTION_WIDTH + 1];
  char notice_text[NOTICE_WIDTH + 1];
  char record[LINE_BUFFER_SIZE];
  for (;;) {
    write_console_text(" Data   GGMMAA : ");
    int16_t count = input_field(date_text, DATE_WIDTH, 'r');
    if (count == 0) break;
    if (count != DATE_WIDTH) continue;

    write_console_text(" Descrizione   : ");
    input_field(description_text, DESCRIPTION_WIDTH, 'l');
    write_console_text(" Preavviso GGG : ");
    input_field(notice_text, NOTICE_WIDTH, 'r');

    std::strcpy(record, date_text);
    std::strcat(record, description_text);
    std::strcat(record, notice_text);
    std::strcat(record, "\n");

    set_attribute(ATTR_BOLD);
    write_console_text("\n Il %s: ", mid_part(record, 1, DATE_WIDTH));
    write_console_text("%s", mid_part(record, DESCRIPTION_START, DESCRIPTION_WIDTH));
    write_console_text(" (-%s giorni) \n", mid_part(record, NOTICE_START, NOTICE_WIDTH));
    set_attribute(ATTR_RESET);

    write_console_text("\n\t\t\t Confermi ? ");
    if (ask_yes_no() == 'S') append_memo_record(memo, record);
    write_console_text("\n");
  }
  close_text_stream(memo);
}

void run_memo_entry() {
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

  list_memos();
  enter_new_memos();
}
