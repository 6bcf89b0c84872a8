#pragma once
// What failed, and why: the steps of the system's work that can fail, as
// the functions below the modes return them, and their words in Italian,
// for every mode, in this one place. The modes decide where a failure is
// told: on the screen, or on standard error.

// How long --notify waits for the session bus, each call.
constexpr int BUS_CALL_SECONDS = 5;

enum class Step : unsigned char {
  none,
  memo_missing,           // the memo file does not exist
  memo_not_read,          // it exists but cannot be opened for reading
  memo_read_failed,       // a read failed part way
  memo_not_writable,      // it cannot be opened for appending
  directory_read_only,    // its directory cannot be written
  memo_not_appended,      // a record could not be appended
  check_running,          // another daily check holds the lock
  memo_busy,              // another program holds the memo file's lock: waiting
  memo_not_locked,        // the lock cannot be taken
  copy_not_made,          // the copy that replaces the memo file cannot be made
  copy_not_written,       // nor written
  memo_not_replaced,      // nor renamed over the memo file
  memo_not_synced,        // the directory of the replaced file cannot be synced
  link_not_trusted,       // the memo file is another user's link
  directory_not_entered,  // SCADORIN_DIR cannot be entered
  calendar_not_written,   // standard output fails under the calendar
  output_not_written,     // standard output failed: the report is lost
  add_usage,              // --add without its arguments, or with more
  bad_date,               // an argument that is no real day as GGMMAA
  bad_description,        // longer than the field, or with control bytes
  bad_notice,             // no whole number from -99 to 999
  // --notify
  notify_not_built,             // a build without the session bus
  bus_library_missing,          // the bus's library cannot be loaded; detail: why
  bus_missing,                  // no session bus to connect to
  notification_server_missing,  // no notification server on it
  bus_not_answering,            // a call took longer than its bound
  notification_not_sent,        // a call to the server failed
  terminal_not_started,         // the notification's terminal could not start
  // The vdir (--vdir, SCADORIN_VDIR); the detail names the directory.
  vdir_usage,          // --vdir without its directory, or with more
  vdir_not_opened,     // the directory cannot be opened (a file in its place, a link)
  vdir_not_made,       // nor made when missing
  vdir_not_written,    // an event cannot be written or removed in it
  vdir_file_not_ours,  // another program's file in the place of an event
  vdir_too_many,       // more memos than the vdir can tell apart
};

struct Failure {
  Step step;
  // The system's reason: an errno, or one of platform/file_system.h's own
  // failures; 0 when the step says it all.
  int error;
  // What the failure names besides the memo file (a directory), in code
  // page 437; nullptr for none.
  const char* detail;
};

constexpr Failure NO_FAILURE = {Step::none, 0, nullptr};

inline bool failed(const Failure& failure) { return failure.step != Step::none; }

// The step, with the reason of the last failed platform call.
Failure failure_at(Step step);

// What failed, in code page 437: "Impossibile sostituire Memoria.Dat".
const char* failure_words(Step step);

// Why, in code page 437: strerror of the error in the language of
// LC_MESSAGES, or our own words for our own failures; nullptr when the
// failure has no reason. Valid until the next call.
const char* failure_reason(const Failure& failure);

// The daily check's word after a failure that left the memo file as it was,
// and memo entry's after a memo that could not be appended.
const char* memo_file_kept_words();
const char* memo_not_stored_words();

// The word before the characters of a memo that were stored as "?".
const char* replaced_characters_words();

// The daily check's word, beside a lost report, on a memo file it replaced.
const char* memo_file_saved_words();

// The detail of a link_not_trusted failure: whose the link is. Valid until
// the next call.
const char* link_owner_words(const char* owner);

// The calendar export's note on the lines it left out, count of them.
// Valid until the next call.
const char* lines_left_out_words(unsigned long count);
