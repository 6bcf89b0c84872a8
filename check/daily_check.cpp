#include "check/daily_check.h"

#include <cstring>

#include "shell/console.h"
#include "shell/credits.h"
#include "shell/text_helpers.h"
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

// decimal_value of the notice field: mid_part of the line, NOTICE_WIDTH
// characters from NOTICE_START, as far as length reaches. The field's
// positions are always inside the line buffer: copied whole, then cut.
// The byte after a whole record is its line end, "\n" (or "\r" where the
// record lies in the read buffer), which ends decimal_value's reading.
static_assert(NOTICE_START - 1 + NOTICE_WIDTH <= LINE_BUFFER_SIZE);
int16_t notice_days(const char* line, int16_t length) {
  // A whole record: the field is followed by the line end, where
  // decimal_value stops anyway.
  if (length == RECORD_WIDTH + 1) return decimal_value(line + NOTICE_START - 1);
  char notice[NOTICE_WIDTH + 1];
  std::memcpy(notice, line + NOTICE_START - 1, NOTICE_WIDTH);
  int16_t reached = static_cast<int16_t>(length - (NOTICE_START - 1));
  notice[reached < 0 ? 0 : reached < NOTICE_WIDTH ? reached : NOTICE_WIDTH] = '\0';
  return decimal_value(notice);
}

// Three characters read as decimal_value reads them, blanks skipped, an
// optional sign, then digits, never exceed 999: a memo further away than
// that is not due, whatever its notice says.
constexpr int16_t LARGEST_NOTICE = 999;
static_assert(NOTICE_WIDTH == 3);

void show_header() {
  set_attribute(ATTR_BOLD);
  set_attribute(ATTR_YELLOW);
  clear_screen();
  write_console_text(HEADER_FORMAT, today_date.day, MONTH_NAMES[today_date.month - 1],
                     today_date.year_since_1900 + 1900);
}

void show_due_memo_report(const char* shown, int16_t days) {
  set_attribute(ATTR_RESET);
  set_attribute(ATTR_GREEN);
  write_console_text("\n Il %s/", left_part(shown, 2));
  write_console_text("%s/", mid_part(shown, 3, 2));
  write_console_text("%s :  ", mid_part(shown, 5, 2));
  write_console_text("%s  ", mid_part(shown, DESCRIPTION_START, DESCRIPTION_WIDTH));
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

void run_daily_check() {
  if (!open_memo_for_check()) return;

  read_today();
  int16_t today = today_day_number();
  show_header();

  // Zeroed once: the notice field is copied from its fixed positions.
  char line[LINE_BUFFER_SIZE] = {};
  char shown[LINE_BUFFER_SIZE] = {};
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
    // record_day_number reads the date text, the first DATE_WIDTH
    // characters, in place: no copy of them is needed.
    auto days = static_cast<int16_t>(record_day_number(judged) - today);
    if (days > LARGEST_NOTICE || days > notice_days(judged, length)) {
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
    show_due_memo_report(shown, days);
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
