#pragma once
// Whether a memo line is due, and its days left (negative: days passed):
// the one test of the daily check and the notification.

#include <cstdint>

#include "store/dates.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

// The line is judged with NUL bytes as blanks, from its shown copy in
// shown (LINE_BUFFER_SIZE bytes), made only for a line that holds one:
// nearly every line is judged as it stands. Defined here, as it runs for
// every line.
inline bool memo_line_due(const MemoLine& line, int32_t today, char* shown, int32_t& days) {
  const char* judged = line.text;
  if (line.holds_nul) {
    shown_memo_line(shown, line);
    judged = shown;
  }
  days = days_to_due(judged, line.length, today);
  return memo_is_due(judged, line.length, days);
}

// The same test of a whole record (RECORD_WIDTH bytes, no control byte, so
// no NUL) where it lies: true when it is not due. Nearly every record is
// further away than a bound of its notice, and is passed over with no
// branch on the days or the notice's digits.
inline bool whole_record_not_due(const char* record, int32_t today) {
  const int32_t days = days_to_due(record, RECORD_WIDTH, today);
  int32_t bound;
  if (notice_bound(record, bound) && days > bound) return true;
  return !memo_is_due(record, RECORD_WIDTH, days);
}

// The next line of the memo file to judge with memo_line_due: the whole
// records that are not due are passed over where they lie.
inline bool next_line_to_judge(MemoFile& memo, MemoLine& line, int32_t today) {
  return next_memo_line(
      memo, line, [today](const char* record) { return whole_record_not_due(record, today); });
}
