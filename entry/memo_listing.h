#pragma once
// The listing of the memo file.

#include "store/memo_file.h"

// Prints every memo of the memo file, or says why there is none.
void list_memos(const MemoPath& path);
