#pragma once
// Directory-level file work: the daily-check lock, rename, directory sync,
// and the reason of the last failure.

// Takes the lock that only one daily check at a time can hold in the
// current directory, without waiting. False when another run holds it.
// The lock is held until the program ends.
bool lock_daily_check();

// Renames from over to in one atomic step.
bool rename_file(const char* from, const char* to);

// True when the running user may write name (the file stays write-
// protected for a run that could only replace it by a rename).
bool file_is_writable(const char* name);

// Makes directory the current one, for every later file operation.
bool change_directory(const char* directory);

// Syncs the current directory, so that a rename in it is on disk.
bool sync_directory();

// The reason of the last failed platform call (strerror of its errno), in
// code page 437, valid until the next call.
const char* last_error_reason();
