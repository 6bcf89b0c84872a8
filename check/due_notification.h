#pragma once
// --notify: the memos the daily check would show today, as one desktop
// notification. It only reads the memo file, and takes no lock.

#include "store/memo_file.h"

// Returns the exit status: 0 when nothing is due or the notification was
// sent, 1 when it could not be (no bus, no server, a call that failed or
// took too long), 2 in a build without notifications.
int run_due_notification(const MemoPath& path = MEMO_PATH);
