#pragma once
// The exit status of the run: 0, or 1 once the run could not do its job
// (the memo file could not be saved or appended to).

void note_run_failure();
int run_exit_status();
