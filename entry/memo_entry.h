#pragma once
// Memo entry: the welcome screen, the listing, then the entry loop.

#include "store/memo_file.h"

void run_memo_entry(const MemoPath& path = MEMO_PATH);

// Reads new memos until an empty date, appending each confirmed one.
void enter_new_memos(const MemoPath& path);
