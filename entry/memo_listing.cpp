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
  int16_t length;
  while ((length = read_memo_line(memo, line)) > 0) {
    shown_line(shown, line, length);
    write_console_text(" Il %s/", left_part(shown, 2));
    write_console_text("%s/", mid_part(shown, 3, 2));
    write_console_text("%s\t", mid_part(shown, 5, 2));
    write_console_text("%s\t\t", mid_part(shown, DESCRIPTION_START, DESCRIPTION_WIDTH));
    write_console_text(" (-%s giorni) \n", mid_part(shown, NOTICE_START, NOTICE_WIDTH));
  }
  close_text_stream(memo);
}
