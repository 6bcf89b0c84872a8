#pragma once
// Memo entry: the welcome screen, the listing, then the entry loop.

#include "store/memo_file.h"

void run_memo_entry(const MemoPath& path);
