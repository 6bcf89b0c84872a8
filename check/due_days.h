#pragma once
// Whether a memo line is due, and its days left (negative: days passed):
// the one test of the daily check and the notification.

#include <cstdint>

#include "store/dates.h"
#include "store/memo_record.h"

// Three characters read as decimal_value reads them, blanks skipped, an
// optional sign, then digits, never exceed 999: a memo further away than
// that is not due, whatever its notice says.
constexpr int32_t LARGEST_NOTICE = 999;
static_assert(NOTICE_WIDTH == 3);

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
  days = record_day_number(judged, line.length) - today;
  return days <= LARGEST_NOTICE && days <= field_number(judged, line.length, NOTICE_FIELD);
}
