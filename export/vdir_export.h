#pragma once
// The vdir: a directory with one iCalendar file per memo, UID.ics, each a
// calendar of that one event as the calendar export gives it, kept as an
// exact image of the memo file for khal and vdirsyncer, which carries it to
// CalDAV servers. The memo file is only read.

#include "store/memo_file.h"

// The absolute form of a directory named on the command line or in the
// environment, for use once SCADORIN_DIR is entered; nullptr when it is
// null or empty. A relative name whose current directory cannot be found
// is kept with the reason, and the vdir refresh that uses it fails. slot 0
// or 1: two names can be kept at once.
const char* vdir_path(const char* name, int slot);

// --vdir DIR: makes directory (made when missing, mode 0700) the image of
// the memo file. A memo whose event is there, the same but for DTSTAMP,
// is left alone; a new or changed one is written to a temporary file and
// renamed over its name; an event of ours whose memo is gone is removed.
// Only files of ours, told by their content, are ever replaced or
// removed. A memo file that cannot be read whole removes nothing. Failures
// and the lines left out for their date on standard error. Returns the
// exit status: 2 without a directory, 1 after a failure.
int run_vdir_export(const char* directory, const MemoPath& path);

// When SCADORIN_VDIR is refreshed: at the end of a run that changed the
// memo file (a check that saved, a memo stored), or at the end of every run
// (the notification timer's, which keeps it in step whatever changed the
// file meanwhile).
enum class VdirRefresh { after_change, always };

// SCADORIN_VDIR: when directory is not null, notes the memo file as it is
// now, and at the program's ordinary exit refreshes directory as when says.
// A failed refresh is one line on standard error; the exit status stays.
void keep_vdir_in_step(const char* directory, const MemoPath& path, VdirRefresh when);
