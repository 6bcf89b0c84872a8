#pragma once
// The daily check: every memo inside its notice period is shown and the
// user decides its fate with one key; then the memo file is replaced.

#include "store/memo_file.h"

void run_daily_check(const MemoPath& path = MEMO_PATH);
