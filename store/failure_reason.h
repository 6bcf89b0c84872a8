#pragma once
// Why the last file operation failed, as the messages tell it.

// The reason of the last failed platform call: strerror of its errno, in
// the language of LC_MESSAGES, or our own words for our own failures; in
// code page 437, valid until the next call.
const char* last_error_reason();

// The last failure was a missing file.
bool last_error_was_missing();
