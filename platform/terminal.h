#pragma once
// Terminal modes and the signals that end or suspend the program.

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGPIPE and every other signal whose
// default ends the program (SIGUSR1/2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGIO, SIGPWR, the real-time ones) restore the terminal, leave
// the cursor at the start of a line, remove an unfinished copy of the memo
// file and end the program by the signal; one ignored at start stays
// ignored (nohup). Ctrl-Z suspends with the terminal restored, and resuming
// puts the reading mode back. Called at start-up.
void install_break_handlers();

// For the platform's own use.

// The mode a read puts a terminal in while the guard lives. Keys:
// non-canonical, no echo, signals kept. A line edit: IUTF8 under a UTF-8
// locale, so that Backspace erases a whole "è". Nothing for a descriptor that
// is not a terminal. Guards do not nest.
enum class ReadingMode { keys, line_edit };

struct ReadingModeGuard {
  ReadingModeGuard(int fd, ReadingMode mode);
  ~ReadingModeGuard();
  ReadingModeGuard(const ReadingModeGuard&) = delete;
  ReadingModeGuard& operator=(const ReadingModeGuard&) = delete;
};
