#pragma once
// The errno of the last failed platform call, kept for last_error_reason.
// Internal to platform/.

// Failures of our own, kept like an errno; last_error_reason words them.
constexpr int NOT_A_REGULAR_FILE = -1;
constexpr int HAS_OTHER_LINKS = -2;
constexpr int OWNER_NOT_KEPT = -3;
constexpr int FILE_CHANGED = -4;

void keep_error(int error);
