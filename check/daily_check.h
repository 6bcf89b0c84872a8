#pragma once
// The daily check: every memo inside its notice period is shown and the
// user decides its fate with one key; then the memo file is replaced.

#include "store/memo_file.h"

// Returns the exit status: 1 when the check could not run or keep its
// changes, 0 otherwise (a missing memo file included). Quiet, a check with
// no memo due (or no memo file) writes nothing at all.
int run_daily_check(const MemoPath& path = MEMO_PATH, bool quiet = false);
