#pragma once
// Standard output as a plain byte stream, for output that no terminal shows
// as a screen (the calendar export): no translation, no wrap, buffered. And
// one-line messages on standard error.

#include <cstddef>

// Appends bytes to the buffer and writes it out when it is full. After a
// failed write the rest is dropped.
void write_standard_output(const char* bytes, std::size_t length);

// Writes out what is buffered; false when this or an earlier write failed,
// errno kept for last_error_reason.
bool flush_standard_output();

// At the end of the run: writes out what is buffered and closes standard
// output; false when that write or the close failed (a failure that
// flush_standard_output already returned is not returned again).
bool close_standard_output();

// Writes a code page 437 text to standard error at once, in the locale's
// character set.
void write_standard_error(const char* text);

// The same for a code page 437 text followed by locale_text, which is in the
// locale's set already and goes as it is, and a line end.
void write_standard_error_naming(const char* text, const char* locale_text);
