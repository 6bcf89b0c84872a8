#pragma once
// One due memo of the daily check: the action prompt and what becomes of
// the memo.

#include <cstdint>

#include "store/memo_record.h"

// handle_due_memo's answers for a memo left as it is, for one left as it is
// because the input is at its end (no answer came, none will), and for one
// deleted.
constexpr int16_t MEMO_KEPT = -1;
constexpr int16_t MEMO_UNANSWERED = -2;
constexpr int16_t MEMO_DELETED = 0;

// The action prompt for one due memo, and what becomes of it: MEMO_KEPT,
// MEMO_UNANSWERED, MEMO_DELETED after a confirmed delete, or the length of the moved record
// that takes its place in replacement (LINE_BUFFER_SIZE bytes), without a
// line end: the line keeps its own.
int16_t handle_due_memo(const MemoLine& line, char* replacement);
