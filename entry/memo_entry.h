#pragma once
// Memo entry: the welcome screen, the listing, then the entry loop.

void run_memo_entry();

// Reads new memos until an empty date, appending each confirmed one.
void enter_new_memos();
