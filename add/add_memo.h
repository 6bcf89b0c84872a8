#pragma once
// Adding a memo from the command line, for scripts, cron and phones:
// `scadorin --add GGMMAA "descrizione" [GGG]`.

#include "store/memo_file.h"

// Appends the memo that the count arguments after "--add" give, under the
// memo file's lock, as memo entry would append it; prints nothing when it
// is stored. Returns the exit status: 0 when stored, 2 for bad arguments
// (a line on standard error naming the argument, the file untouched), 1
// when the memo file could not be appended to (told on standard error).
int run_add_memo(int count, char** arguments, const MemoPath& path);
