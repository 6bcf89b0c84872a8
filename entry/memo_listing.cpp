#include <cstring>

#include "entry/memo_entry.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/text_helpers.h"
#include "store/memo_record.h"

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

void list_memos() {
  TextStream memo;
  if (!open_memo_for_reading(memo)) {
    write_console_text("\t\t\t Manca il file Memoria.Dat ! \n\n");
    return;
  }
  write_console_text("\t Promemoria presenti: \n\n");

  char line[LINE_BUFFER_SIZE];
  char shown[LINE_BUFFER_SIZE];
  // The pieces of a line, each copied out of its helper's area, so that the
  // line is shown by one formatted write.
  char day[3], month[3], year[3];
  char description[DESCRIPTION_WIDTH + 1];
  char notice[NOTICE_WIDTH + 1];
  int16_t length;
  while ((length = read_memo_line(memo, line)) > 0) {
    shown_line(shown, line, length);
    std::strcpy(day, left_part(shown, 2));
    std::strcpy(month, mid_part(shown, 3, 2));
    std::strcpy(year, mid_part(shown, 5, 2));
    std::strcpy(description, mid_part(shown, DESCRIPTION_START, DESCRIPTION_WIDTH));
    std::strcpy(notice, mid_part(shown, NOTICE_START, NOTICE_WIDTH));
    write_console_text(" Il %s/%s/%s\t%s\t\t (-%s giorni) \n", day, month, year, description,
                       notice);
  }
  close_text_stream(memo);
}
