#include "check/daily_check.h"

#include "check/due_days.h"
#include "check/due_memo.h"
#include "console/console.h"
#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

constexpr int MONTH_NAME_WIDTH = 9;
constexpr char MONTH_NAMES[12][MONTH_NAME_WIDTH + 1] = {
    " Gennaio ", "Febbraio ", "  Marzo  ", " Aprile  ", " Maggio  ", " Giugno  ",
    " Luglio  ", "  Agosto ", "Settembre", " Ottobre ", "Novembre ", "Dicembre "};

// The header rule: 26 lines before the date text and 25 after it make 80
// columns with it.
constexpr char HEADER_FORMAT[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    " Oggi \x8A il %2i %s %4i "
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4";

constexpr char FOOTER_RULE[] =
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\n";

static_assert(sizeof FOOTER_RULE - 2 == 80);
// "%2i", "%s" and "%4i" take 2, 9 and 4 columns.
static_assert(sizeof HEADER_FORMAT - 1 - 8 + 2 + MONTH_NAME_WIDTH + 4 == 80);

void show_header() {
  set_attribute(ATTR_BOLD);
  set_attribute(ATTR_YELLOW);
  clear_screen();
  write_console_text(HEADER_FORMAT, today_date.day, MONTH_NAMES[today_date.month - 1],
                     today_date.year_since_1900 + 1900);
}

// shown is the due memo as shown, NUL bytes as blanks.
void show_due_memo_report(const char* shown, int16_t length, int32_t days) {
  char date[SHOWN_DATE_SIZE];
  char description[DESCRIPTION_WIDTH + 1];
  field_text(description, shown, length, DESCRIPTION_FIELD);
  set_attribute(ATTR_RESET);
  set_attribute(ATTR_GREEN);
  write_console_text("\n Il %s :  %s  ", shown_date(date, shown, length), description);
  set_attribute(ATTR_YELLOW);
  if (days < 0)
    write_console_text("Trascorso da %3u giorni !\n", static_cast<unsigned>(-days));
  else
    write_console_text("Mancano %3u giorni !\n", static_cast<unsigned>(days));
}

void show_footer() {
  set_attribute(ATTR_BOLD);
  set_attribute(ATTR_GREEN);
  write_console_text("\n\n\n   Scadenzario controllato da:  ");
  set_attribute(ATTR_YELLOW);
  write_console_text("  %s \n\n", credits_text);
  write_console_text(FOOTER_RULE);
  set_attribute(ATTR_RESET);
}

// The header, and below it, when the check can change nothing, why, in
// one line before the report.
void show_check_header(const Failure& kept) {
  show_header();
  if (kept.step == Step::check_running)
    write_console_text("\n\t\t %s \n", failure_words(kept.step));
  else if (failed(kept))
    show_failure(kept);
}

// The check's word after a failure: why, and, unless the memo file was
// replaced before the failure, that it was left as it was.
void show_check_failure(const Failure& failure) {
  show_failure(failure);
  if (failure.step != Step::memo_not_synced) write_console_text("\t %s \n", memo_file_kept_words());
}

}  // namespace

int run_daily_check(const MemoPath& path, bool quiet) {
  // A lost report still says what became of the memo file.
  note_beside_lost_output(memo_file_kept_words());
  MemoFile memo;
  Failure failure = open_memo_for_check(memo, path);
  if (failure.step == Step::memo_missing) {
    if (!quiet) show_memo_file_missing();
    return 0;
  }
  if (failed(failure)) {
    show_check_failure(failure);
    return 1;
  }

  // Where the answers cannot be seen (a report to a file, typed at a
  // terminal), or could not be kept, none is asked: every due memo stays
  // as it is.
  Failure kept = memo_check_kept(memo);
  if (failed(kept))
    end_console_input();
  else if (end_input_unless_seen())
    checked_memo_answers_ended(memo);

  read_today();
  int32_t today = today_day_number();
  // Quiet, the screen is left as it is until a memo is due.
  bool header_shown = !quiet;
  if (header_shown) show_check_header(kept);

  char shown[LINE_BUFFER_SIZE];
  char replacement[LINE_BUFFER_SIZE];
  MemoLine line;
  bool changed = false;
  while (next_line_to_judge(memo, line, today)) {
    // The copy keeps the NUL bytes that the test reads as blanks.
    int32_t days;
    if (!memo_line_due(line, today, shown, days)) continue;

    if (!header_shown) show_check_header(kept);
    header_shown = true;
    show_due_memo_report(shown, shown_memo_line(shown, line), days);
    // Changed by another program before anything was asked: the file is
    // read again, as it is now.
    if (!checked_memo_ready_to_ask(memo)) {
      if (!read_checked_memo_again(memo)) break;
      show_check_header(kept);
      continue;
    }
    int16_t replaced = handle_due_memo(line, replacement);
    // While the user answered, another program may have changed the file.
    // With no answer there was no wait, and none will come: nothing is asked.
    if (replaced == MEMO_UNANSWERED) {
      checked_memo_answers_ended(memo);
      continue;
    }
    if (!checked_memo_unchanged(memo)) break;
    if (replaced == MEMO_DELETED)
      delete_checked_line(memo);
    else if (replaced != MEMO_KEPT)
      replace_checked_line(memo, replacement, replaced);
    changed = changed || replaced != MEMO_KEPT;
  }

  failure = finish_memo_check(memo, show_notice);
  if (!header_shown && !failed(failure)) return 0;
  if (!header_shown) show_check_header(kept);
  if (failed(failure)) show_check_failure(failure);
  // A failed directory sync comes after the rename.
  if (changed && (!failed(failure) || failure.step == Step::memo_not_synced))
    note_beside_lost_output(memo_file_saved_words());
  show_footer();
  return failed(failure) ? 1 : 0;
}
