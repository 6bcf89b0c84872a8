#pragma once
// Memo entry: the welcome screen, the listing, then the entry loop.

#include "store/memo_file.h"

// Returns the exit status: 1 when the memo file could not be read, opened
// for appending or appended to, 0 otherwise.
int run_memo_entry(const MemoPath& path);
