// The calendar of every memo: BEGIN:VCALENDAR, VERSION, PRODID, the
// calendar's name, one event per memo (export/ics_event.h), END:VCALENDAR.

#include "export/ics_export.h"

#include "console/console.h"
#include "export/ics_event.h"
#include "platform/standard_output.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

void write_text(const IcsText& text) { write_standard_output(text.bytes, text.length); }

}  // namespace

int run_ics_export(const MemoPath& path) {
  MemoFile memo;
  char stamp[STAMP_SIZE];
  Failure failure = open_stamped_memo(memo, path, false, stamp);
  if (failed(failure)) {
    tell_failure(failure);
    return 1;
  }

  char bytes[CALENDAR_TEXT_SIZE];
  IcsText text = {bytes, sizeof bytes, 0};
  start_calendar(text, true);
  write_text(text);

  MemoLine line;
  unsigned long line_number = 0;
  unsigned long left_out = 0;
  start_memo_events();
  while (next_memo_line(memo, line)) {
    char uid[UID_SIZE];
    text.length = 0;
    if (memo_event(line, ++line_number, stamp, uid, text))
      write_text(text);
    else
      ++left_out;
  }
  // A calendar cut short is left without its end, so that no importer
  // takes it for the whole.
  failure = memo_reading_failure(memo);
  if (!failed(failure)) {
    text.length = 0;
    end_calendar(text);
    write_text(text);
  }
  close_memo(memo);
  if (failed(failure)) tell_failure(failure);
  if (!flush_standard_output()) {
    failure = failure_at(Step::calendar_not_written);
    tell_failure(failure);
  }
  tell_lines_left_out(left_out);
  return failed(failure) ? 1 : 0;
}
