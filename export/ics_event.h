#pragma once
// The event of one memo, as the calendar export and the vdir both write it:
// its UID, its properties and its alarm, built into a buffer as folded
// content lines (RFC 5545); and the calendar around it.

#include <cstddef>
#include <cstdint>

#include "export/ics_text.h"
#include "platform/text_file.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

// Text being built: length of size bytes used. What does not fit is left
// out, which the sizes below never let happen.
struct IcsText {
  char* bytes;
  std::size_t size;
  std::size_t length;
};

// The longest content line is a short property name and the value of a
// whole description.
constexpr std::size_t CONTENT_LINE_SIZE = 16 + text_value_size(DESCRIPTION_WIDTH);

// An event has at most 13 content lines; the calendar around it 7 more.
constexpr std::size_t EVENT_TEXT_SIZE = 13 * folded_line_size(CONTENT_LINE_SIZE);
constexpr std::size_t CALENDAR_TEXT_SIZE =
    EVENT_TEXT_SIZE + 7 * folded_line_size(CONTENT_LINE_SIZE);

constexpr std::size_t UID_SIZE = 64;
// Room for any UtcTime, each field at its widest.
constexpr std::size_t STAMP_SIZE = 40;

// The product's line of every calendar of ours: what tells them from
// another program's.
constexpr char PRODUCT_LINE[] = "PRODID:-//Scadorin//Scadorin//IT";

// Starts a calendar; named, it carries the calendar's name too, for the
// calendars that show one.
void start_calendar(IcsText& text, bool named);
void end_calendar(IcsText& text);

// DTSTAMP's value for a time.
void format_stamp(const UtcTime& time, char* stamp, std::size_t size);

// Opens the memo file for reading, watched for changes when watch is true,
// and puts its modification time as DTSTAMP's value in stamp (STAMP_SIZE
// bytes). On failure nothing is left open.
Failure open_stamped_memo(MemoFile& memo, const MemoPath& path, bool watch, char* stamp);

// Tells on standard error how many lines were left out for a date that is
// no real day; nothing when none was.
void tell_lines_left_out(unsigned long count);

// FNV-1a over length bytes: stable from run to run and machine to machine.
uint64_t fnv1a_hash(const char* bytes, std::size_t length);

// The memos of a memo file are numbered from its first line: this starts
// again from the first.
void start_memo_events();

// The next line of the memo file, line_number from 1, as an event into
// text, stamped with stamp, its UID into uid (UID_SIZE bytes). False, with
// the UID all the same and nothing written, when its date is no real day.
bool memo_event(const MemoLine& line, unsigned long line_number, const char* stamp, char* uid,
                IcsText& text);

// True when value, length bytes, is a UID of the form memo_event gives.
bool is_memo_uid(const char* value, std::size_t length);
