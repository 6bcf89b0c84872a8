#include "check/daily_check.h"

#include <cstring>

#include "check/due_memo.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/text_helpers.h"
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

// Three characters read as decimal_value reads them, blanks skipped, an
// optional sign, then digits, never exceed 999: a memo further away than
// that is not due, whatever its notice says.
constexpr int32_t LARGEST_NOTICE = 999;
static_assert(NOTICE_WIDTH == 3);

void show_header() {
  set_attribute(ATTR_BOLD);
  set_attribute(ATTR_YELLOW);
  clear_screen();
  write_console_text(HEADER_FORMAT, today_date.day, MONTH_NAMES[today_date.month - 1],
                     today_date.year_since_1900 + 1900);
}

// line is the due memo as shown, NUL bytes as blanks.
void show_due_memo_report(const char* line, int16_t length, int32_t days) {
  char date[SHOWN_DATE_SIZE];
  char description[DESCRIPTION_WIDTH + 1];
  field_text(description, line, length, DESCRIPTION_FIELD);
  set_attribute(ATTR_RESET);
  set_attribute(ATTR_GREEN);
  write_console_text("\n Il %s :  %s  ", shown_date(date, line, length), description);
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

}  // namespace

void run_daily_check(const MemoPath& path) {
  if (!open_memo_for_check(path)) return;

  read_today();
  int32_t today = today_day_number();
  show_header();

  char line[LINE_BUFFER_SIZE];
  char shown[LINE_BUFFER_SIZE];
  char replacement[LINE_BUFFER_SIZE];
  // A line longer than the buffer comes in pieces: whether one of its
  // pieces before this one stays in the file.
  bool line_begun = false;
  for (;;) {
    // Nearly every line is a whole record, judged where it lies in the read
    // buffer; any other line is read into line.
    std::size_t record_length;
    bool holds_nul;
    const char* text = next_checked_record(record_length, holds_nul);
    int16_t length;
    if (text != nullptr) {
      length = static_cast<int16_t>(record_length + 1);
    } else {
      length = read_checked_line(line, holds_nul);
      if (length == 0) break;
      text = line;
    }
    bool ends_line = text != line || line[length - 1] == '\n';
    // The line is judged with NUL bytes as blanks, the copy keeps them.
    // Nearly every line has none and is judged as it stands.
    const char* judged = text;
    if (holds_nul) {
      shown_line(shown, text, length);
      judged = shown;
    }
    int32_t days = record_day_number(judged, length) - today;
    if (days > LARGEST_NOTICE || days > field_number(judged, length, NOTICE_FIELD)) {
      line_begun = !ends_line;
      continue;
    }
    if (text != line) {
      // A due memo is shown and handled in its own zero-terminated copy.
      std::memcpy(line, text, static_cast<std::size_t>(length - 1));
      line[length - 1] = '\n';
      line[length] = '\0';
    }
    shown_line(shown, line, length);
    show_due_memo_report(shown, length, days);
    int16_t replaced = handle_due_memo(line, length, replacement);
    if (replaced == MEMO_KEPT) {
      line_begun = !ends_line;
      continue;
    }
    if (replaced == 0 && ends_line && line_begun) {
      // A deleted piece keeps the end of the line that it continues, so
      // that the next line stays a line of its own.
      replacement[0] = '\n';
      replaced = 1;
    }
    if (replaced > 0) line_begun = replacement[replaced - 1] != '\n';
    change_checked_line(replacement, replaced);
  }

  finish_memo_check();
  show_footer();
}
