/*
 * Lists the memo file one record per pass: each line is read raw, copied into a showable form, and
 * its fields are cut from that copy for printing.
 */
#include "entry/memo_listing.h"

#include "shell/console.h"
#include "shell/text_helpers.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

void list_memos(const MemoPath& path) {
  MemoFile memo;
  if (!open_memo_for_listing(memo, path)) return;
  write_console_text("\t Promemoria presenti: \n\n");

  char line[LINE_BUFFER_SIZE];
  char shown[LINE_BUFFER_SIZE];
  char date[SHOWN_DATE_SIZE];
  char description[DESCRIPTION_WIDTH + 1];
  char notice[NOTICE_WIDTH + 1];
  int16_t length;
  // A length of 0 or less ends the list, so no stale buffer is printed.
  while ((length = read_memo_line(memo, line)) > 0) {
    shown_line(shown, line, length);
    field_text(description, shown, length, DESCRIPTION_FIELD);
    field_text(notice, shown, length, NOTICE_FIELD);
    write_console_text(" Il %s\t%s\t\t (-%s giorni) \n", shown_date(date, shown, length),
                       description, notice);
  }
  close_memo(memo);
}
