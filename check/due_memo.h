#pragma once
// One due memo of the daily check: the action prompt and what becomes of
// the memo.

#include <cstdint>

// handle_due_memo's answer for a memo left as it is.
constexpr int16_t MEMO_KEPT = -1;

// The action prompt for one due memo, and what becomes of it: MEMO_KEPT
// when it stays as it is, else the length of what takes its place in
// replacement (LINE_BUFFER_SIZE bytes): the memo moved a year or a month
// ahead, or nothing (0) after a confirmed delete. line holds length bytes
// (NUL bytes possible) and a terminator.
int16_t handle_due_memo(const char* line, int16_t length, char* replacement);
