#pragma once
// The daily check: every memo inside its notice period is shown and the
// user decides its fate with one key; then the memo file is replaced.

#include <cstdint>

#include "platform/text_file.h"

void run_daily_check();

// The action prompt for one due memo, and what it writes to temp: the line
// unchanged, moved a year or a month ahead, or nothing after a confirmed
// delete. line holds length bytes (NUL bytes possible) and a terminator.
void handle_due_memo(const char* line, int16_t length, TextStream& temp);

// The two-character year that follows the year field of a record.
const char* next_year_text(const char* record);
