#pragma once
// The calendar export: every memo of the memo file as an all-day event of
// an iCalendar file (RFC 5545) on standard output, for phone and desktop
// calendars. The memo file is only read.

#include "store/memo_file.h"

// Writes the calendar. A line whose date field names no real day is left
// out and counted in one message on standard error. A memo file that is
// missing or cannot be read, or output that cannot be written: a message
// on standard error. Returns the exit status, 1 after a failure.
int run_ics_export(const MemoPath& path);
