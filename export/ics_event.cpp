// One memo as one event, as RFC 5545 has it:
//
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
//
// inside BEGIN:VCALENDAR / VERSION:2.0 / PRODID (X-WR-CALNAME and NAME, the
// calendar's name, for a calendar of every memo) ... END:VCALENDAR.

#include "export/ics_event.h"

#include <cstdio>
#include <cstring>

#include "platform/standard_output.h"
#include "store/dates.h"
#include "store/failure.h"

namespace {

constexpr char UID_DOMAIN[] = "@scadorin";
constexpr char CALENDAR_NAME[] = "Scadorin";

void add_bytes(IcsText& text, const char* bytes, std::size_t length) {
  if (text.length + length > text.size) return;
  std::memcpy(text.bytes + text.length, bytes, length);
  text.length += length;
}

// Adds "name:value" as a folded content line; every value written fits.
void add_property(IcsText& text, const char* name, const char* value) {
  char line[CONTENT_LINE_SIZE];
  auto length = static_cast<std::size_t>(std::snprintf(line, sizeof line, "%s:%s", name, value));
  if (length >= sizeof line) length = sizeof line - 1;
  char folded[folded_line_size(CONTENT_LINE_SIZE)];
  add_bytes(text, folded, fold_content_line(line, length, folded, sizeof folded));
}

void add_date(IcsText& text, const char* name, CalendarDay day) {
  char value[32];
  std::snprintf(value, sizeof value, "%04d%02d%02d", day.year, day.month, day.day);
  add_property(text, name, value);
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
  auto kept_length = static_cast<std::size_t>(field_length(DESCRIPTION_FIELD, length) +
                                              field_length(NOTICE_FIELD, length));
  return fnv1a_hash(line + DESCRIPTION_START - 1, kept_length);
}

// The UID of the memo of hash at place (0: by line_number, from 1).
void make_uid(char* uid, uint64_t hash, uint32_t place, unsigned long line_number) {
  if (place != 0)
    std::snprintf(uid, UID_SIZE, "%016llx-%u%s", static_cast<unsigned long long>(hash),
                  static_cast<unsigned>(place), UID_DOMAIN);
  else
    std::snprintf(uid, UID_SIZE, "%016llx-L%lu%s", static_cast<unsigned long long>(hash),
                  line_number, UID_DOMAIN);
}

// One memo as one event. shown is the record as read with NUL bytes as
// blanks, length its bytes without the line end.
void add_event(IcsText& text, const char* shown, int16_t length, CalendarDay due, const char* stamp,
               const char* uid) {
  char value[CONTENT_LINE_SIZE];
  add_property(text, "BEGIN", "VEVENT");
  add_property(text, "UID", uid);
  add_property(text, "DTSTAMP", stamp);
  add_date(text, "DTSTART;VALUE=DATE", due);
  add_date(text, "DTEND;VALUE=DATE", calendar_day_of(day_number(due.year, due.month, due.day) + 1));

  auto description = static_cast<std::size_t>(field_length(DESCRIPTION_FIELD, length));
  const char* description_text = shown + DESCRIPTION_START - 1;
  while (description > 0 && description_text[description - 1] == ' ') --description;
  char summary[text_value_size(DESCRIPTION_WIDTH) + 1];
  summary[write_text_value(description_text, description, summary, sizeof summary - 1)] = '\0';
  add_property(text, "SUMMARY", summary);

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
    add_property(text, "BEGIN", "VALARM");
    add_property(text, "ACTION", "DISPLAY");
    add_property(text, "DESCRIPTION", summary);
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
    add_property(text, "TRIGGER", value);
    add_property(text, "END", "VALARM");
  }
  add_property(text, "END", "VEVENT");
}

}  // namespace

void start_calendar(IcsText& text, bool named) {
  add_property(text, "BEGIN", "VCALENDAR");
  add_property(text, "VERSION", "2.0");
  add_bytes(text, PRODUCT_LINE, sizeof PRODUCT_LINE - 1);
  add_bytes(text, "\r\n", 2);
  if (!named) return;
  add_property(text, "X-WR-CALNAME", CALENDAR_NAME);
  add_property(text, "NAME", CALENDAR_NAME);
}

void end_calendar(IcsText& text) { add_property(text, "END", "VCALENDAR"); }

void format_stamp(const UtcTime& time, char* stamp, std::size_t size) {
  std::snprintf(stamp, size, "%04d%02d%02dT%02d%02d%02dZ", time.year, time.month, time.day,
                time.hour, time.minute, time.second);
}

void start_memo_events() {
  // A table never used stays untouched, and out of the program's memory.
  if (seen_count == 0) return;
  std::memset(seen_records, 0, sizeof seen_records);
  seen_count = 0;
}

bool memo_event(const MemoLine& line, unsigned long line_number, const char* stamp, char* uid,
                IcsText& text) {
  // Every line takes its place, its date a real day or not.
  uint64_t hash = memo_hash(line.text, line.length);
  make_uid(uid, hash, occurrence(hash), line_number);
  // The fields are shown without the line end.
  char shown[LINE_BUFFER_SIZE];
  shown_memo_line(shown, line);
  shown[line.length] = '\0';
  CalendarDay due;
  if (!record_calendar_day(shown, line.length, due)) return false;
  add_event(text, shown, line.length, due, stamp, uid);
  return true;
}

bool is_memo_uid(const char* value, std::size_t length) {
  constexpr std::size_t HASH_DIGITS = 16;
  constexpr std::size_t DOMAIN_LENGTH = sizeof UID_DOMAIN - 1;
  if (length < HASH_DIGITS + 2 + DOMAIN_LENGTH) return false;
  for (std::size_t at = 0; at < HASH_DIGITS; ++at)
    if (std::strchr("0123456789abcdef", value[at]) == nullptr || value[at] == '\0') return false;
  if (value[HASH_DIGITS] != '-') return false;
  std::size_t end = length - DOMAIN_LENGTH;
  if (std::memcmp(value + end, UID_DOMAIN, DOMAIN_LENGTH) != 0) return false;
  std::size_t at = HASH_DIGITS + 1;
  if (value[at] == 'L') ++at;
  if (at == end) return false;
  for (; at < end; ++at)
    if (value[at] < '0' || value[at] > '9') return false;
  return true;
}

uint64_t fnv1a_hash(const char* bytes, std::size_t length) {
  uint64_t hash = 14695981039346656037u;
  for (std::size_t at = 0; at < length; ++at) {
    hash ^= static_cast<unsigned char>(bytes[at]);
    hash *= 1099511628211u;
  }
  return hash;
}

Failure open_stamped_memo(MemoFile& memo, const MemoPath& path, bool watch, char* stamp) {
  Failure failure = open_memo_for_reading(memo, path);
  if (failed(failure)) return failure;
  if (watch) watch_memo_for_changes(memo);
  UtcTime modified;
  failure = memo_file_modified(memo, modified);
  if (failed(failure)) {
    close_memo(memo);
    return failure;
  }
  format_stamp(modified, stamp, STAMP_SIZE);
  return NO_FAILURE;
}

void tell_lines_left_out(unsigned long count) {
  if (count == 0) return;
  char note[256];
  std::snprintf(note, sizeof note, "%s !\n", lines_left_out_words(count));
  write_standard_error(note);
}
