// The calendar, as RFC 5545 has it, with one event per memo:
//
//   BEGIN:VCALENDAR / VERSION:2.0 / PRODID
//   X-WR-CALNAME, NAME  the calendar's name, for the calendars that show one
//   BEGIN:VEVENT
//     UID        "<hash>-<place>@scadorin": an FNV-1a hash of the
//                description and notice fields' bytes as stored, and the
//                memo's place (1, 2, ...) among the lines of the file with
//                the same two fields. Never the date, which is all the
//                daily check's moves rewrite: importing again after a move
//                updates the event. Lines left out for their date count
//                for the place, so that mending one renumbers no other.
//                Past the table of places, "<hash>-L<line number>".
//     DTSTAMP    when the memo file was last modified: the last revision of
//                the store, and the same output for the same file
//     DTSTART    the due date as an all-day date; DTEND the day after
//     SUMMARY    the description
//     VALARM     at 09:00 of the day the daily check first shows the memo,
//                unless the notice is blank (blanks and tabs)
//   END:VEVENT
//   END:VCALENDAR

#include "export/ics_export.h"

#include <cstdint>
#include <cstdio>

#include "console/console.h"
#include "export/ics_text.h"
#include "platform/standard_output.h"
#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

constexpr char PRODUCT_ID[] = "-//Scadorin//Scadorin//IT";
constexpr char UID_DOMAIN[] = "scadorin";
constexpr char CALENDAR_NAME[] = "Scadorin";

// The longest content line is a short property name and the value of a
// whole description.
constexpr std::size_t CONTENT_LINE_SIZE = 16 + text_value_size(DESCRIPTION_WIDTH);

// Writes "name:value" as a folded content line; every value written fits.
void write_property(const char* name, const char* value) {
  char line[CONTENT_LINE_SIZE];
  auto length = static_cast<std::size_t>(std::snprintf(line, sizeof line, "%s:%s", name, value));
  if (length >= sizeof line) length = sizeof line - 1;
  char folded[folded_line_size(CONTENT_LINE_SIZE)];
  write_standard_output(folded, fold_content_line(line, length, folded, sizeof folded));
}

// Memos with the same description and notice are told apart by their
// place among them. The table is fixed: once it is three quarters full, a
// memo it has not seen is told apart by its line number instead, which
// holds as long as the lines before it stay.
constexpr std::size_t SEEN_SLOTS = std::size_t{1} << 16;
constexpr std::size_t SEEN_LIMIT = SEEN_SLOTS / 4 * 3;

struct SeenRecord {
  uint64_t hash;
  uint32_t count;  // 0: a free slot
};

SeenRecord seen_records[SEEN_SLOTS];
std::size_t seen_count = 0;

// 1 for the first line with this hash, 2 for the next, ...; 0 when the
// table is full and the hash is new.
uint32_t occurrence(uint64_t hash) {
  std::size_t slot = static_cast<std::size_t>(hash) & (SEEN_SLOTS - 1);
  while (seen_records[slot].count != 0 && seen_records[slot].hash != hash)
    slot = (slot + 1) & (SEEN_SLOTS - 1);
  SeenRecord& record = seen_records[slot];
  if (record.count == 0) {
    if (seen_count == SEEN_LIMIT) return 0;
    ++seen_count;
    record.hash = hash;
  }
  return ++record.count;
}

// FNV-1a over the description and notice fields' bytes as stored, NUL
// bytes included (the fields follow each other; a short line gives what
// it holds): stable from run to run and machine to machine.
uint64_t memo_hash(const char* line, int16_t length) {
  const char* kept = line + DESCRIPTION_START - 1;
  auto kept_length = static_cast<int16_t>(field_length(DESCRIPTION_FIELD, length) +
                                          field_length(NOTICE_FIELD, length));
  uint64_t hash = 14695981039346656037u;
  for (int16_t at = 0; at < kept_length; ++at) {
    hash ^= static_cast<unsigned char>(kept[at]);
    hash *= 1099511628211u;
  }
  return hash;
}

void write_date(const char* name, CalendarDay day) {
  char value[32];
  std::snprintf(value, sizeof value, "%04d%02d%02d", day.year, day.month, day.day);
  write_property(name, value);
}

// The UID of the memo of hash at place (0: by line_number, from 1).
void make_uid(char* uid, std::size_t size, uint64_t hash, uint32_t place,
              unsigned long line_number) {
  if (place != 0)
    std::snprintf(uid, size, "%016llx-%u@%s", static_cast<unsigned long long>(hash),
                  static_cast<unsigned>(place), UID_DOMAIN);
  else
    std::snprintf(uid, size, "%016llx-L%lu@%s", static_cast<unsigned long long>(hash), line_number,
                  UID_DOMAIN);
}

// One memo as one event. shown is the record as read with NUL bytes as
// blanks, length its bytes without the line end.
void write_event(const char* shown, int16_t length, CalendarDay due, const char* stamp,
                 const char* uid) {
  char value[CONTENT_LINE_SIZE];
  write_property("BEGIN", "VEVENT");
  write_property("UID", uid);
  write_property("DTSTAMP", stamp);
  write_date("DTSTART;VALUE=DATE", due);
  write_date("DTEND;VALUE=DATE", calendar_day_of(day_number(due.year, due.month, due.day) + 1));

  auto description = static_cast<std::size_t>(field_length(DESCRIPTION_FIELD, length));
  const char* description_text = shown + DESCRIPTION_START - 1;
  while (description > 0 && description_text[description - 1] == ' ') --description;
  char summary[text_value_size(DESCRIPTION_WIDTH) + 1];
  summary[write_text_value(description_text, description, summary, sizeof summary - 1)] = '\0';
  write_property("SUMMARY", summary);

  // The alarm comes at 09:00 of the day the daily check would first report
  // the memo, not at the all-day event's midnight: the notice read as the
  // check reads it, so a notice with no digits is 0 and a negative one lies
  // after the date. Only a blank notice has none.
  const char* notice = shown + NOTICE_START - 1;
  bool blank = true;
  for (int16_t at = 0; at < field_length(NOTICE_FIELD, length); ++at)
    blank = blank && (notice[at] == ' ' || notice[at] == '\t');
  if (!blank) {
    int16_t days = field_number(shown, length, NOTICE_FIELD);
    write_property("BEGIN", "VALARM");
    write_property("ACTION", "DISPLAY");
    write_property("DESCRIPTION", summary);
    // From the event's start at 00:00 of the due date, 09:00 of the day
    // n days before is n - 1 days and 15 hours earlier, and 09:00 of the
    // day n days past is n days and 9 hours later.
    if (days > 1)
      std::snprintf(value, sizeof value, "-P%dDT15H", days - 1);
    else if (days == 1)
      std::snprintf(value, sizeof value, "-PT15H");
    else if (days == 0)
      std::snprintf(value, sizeof value, "PT9H");
    else
      std::snprintf(value, sizeof value, "P%dDT9H", -days);
    write_property("TRIGGER", value);
    write_property("END", "VALARM");
  }
  write_property("END", "VEVENT");
}

}  // namespace

int run_ics_export(const MemoPath& path) {
  MemoFile memo;
  Failure failure = open_memo_for_reading(memo, path);
  UtcTime modified;
  if (!failed(failure)) {
    failure = memo_file_modified(memo, modified);
    if (failed(failure)) close_memo(memo);
  }
  if (failed(failure)) {
    tell_failure(failure);
    return 1;
  }
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02dT%02d%02d%02dZ", modified.year, modified.month,
                modified.day, modified.hour, modified.minute, modified.second);

  write_property("BEGIN", "VCALENDAR");
  write_property("VERSION", "2.0");
  write_property("PRODID", PRODUCT_ID);
  write_property("X-WR-CALNAME", CALENDAR_NAME);
  write_property("NAME", CALENDAR_NAME);

  char shown[LINE_BUFFER_SIZE];
  MemoLine line;
  unsigned long line_number = 0;
  unsigned long left_out = 0;
  while (next_memo_line(memo, line)) {
    ++line_number;
    // The fields are shown without the line end.
    shown_memo_line(shown, line);
    shown[line.length] = '\0';
    // Every line takes its place, its date a real day or not.
    uint64_t hash = memo_hash(line.text, line.length);
    uint32_t place = occurrence(hash);
    CalendarDay due;
    if (record_calendar_day(shown, line.length, due)) {
      char uid[64];
      make_uid(uid, sizeof uid, hash, place, line_number);
      write_event(shown, line.length, due, stamp, uid);
    } else {
      ++left_out;
    }
  }
  // A calendar cut short is left without its end, so that no importer
  // takes it for the whole.
  failure = memo_reading_failure(memo);
  if (!failed(failure)) write_property("END", "VCALENDAR");
  close_memo(memo);
  if (failed(failure)) tell_failure(failure);
  if (!flush_standard_output()) {
    failure = failure_at(Step::calendar_not_written);
    tell_failure(failure);
  }
  if (left_out > 0) {
    char note[256];
    std::snprintf(note, sizeof note, "%s !\n", lines_left_out_words(left_out));
    write_standard_error(note);
  }
  return failed(failure) ? 1 : 0;
}
