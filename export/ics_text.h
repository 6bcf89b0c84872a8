#pragma once
// iCalendar text: a code page 437 text as an escaped UTF-8 TEXT value, and
// content lines folded with CR LF as RFC 5545 asks.

#include <cstddef>

// A content line holds at most this many octets before its line break.
constexpr std::size_t CONTENT_LINE_OCTETS = 75;

// Room for the value of a text of length code page 437 bytes: a character
// takes at most three UTF-8 bytes, an escaped one two.
constexpr std::size_t text_value_size(std::size_t length) { return 3 * length; }

// Room for a content line of length octets once folded: a CR LF and a
// blank for every fold and the final CR LF. A folded line carries at least
// CONTENT_LINE_OCTETS - 4 octets of the line: its blank, and at most three
// octets of a character that moves on whole.
constexpr std::size_t folded_line_size(std::size_t length) {
  return length + 3 * (length / (CONTENT_LINE_OCTETS - 4) + 1);
}

// Writes length bytes of code page 437 text into out as a TEXT value in
// UTF-8: "\", ";" and "," escaped with a backslash, a line break as "\n",
// every other control byte as its code page 437 glyph. Stops before a
// character that would not fit in size bytes. Returns the bytes written.
std::size_t write_text_value(const char* text, std::size_t length, char* out, std::size_t size);

// Writes one content line of length octets (UTF-8, no line break) into out,
// folded: a CR LF and a blank before the octet that would make a line
// longer than CONTENT_LINE_OCTETS, never inside a character, and a CR LF at
// the end. Stops before a character that would not fit in size bytes.
// Returns the bytes written.
std::size_t fold_content_line(const char* line, std::size_t length, char* out, std::size_t size);
