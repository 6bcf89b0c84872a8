#pragma once
// Terminal modes and the signals that end or suspend the program.

// Ctrl-C, Ctrl-\ (SIGQUIT), SIGTERM, SIGHUP and SIGPIPE restore the
// terminal, leave the cursor at the start of a line, remove an unfinished
// copy of the memo file and end the program by the signal;
// Ctrl-Z suspends with the terminal restored, and resuming puts the reading
// mode back. Called once at start-up.
void install_break_handlers();

// For the platform's own use.

// Puts a terminal in key mode (non-canonical, no echo, signals kept) for its
// lifetime; does nothing when the descriptor is not a terminal. While it is
// active the break and suspend handlers know what to restore.
class KeyModeGuard {
 public:
  explicit KeyModeGuard(int fd);
  ~KeyModeGuard();
  KeyModeGuard(const KeyModeGuard&) = delete;
  KeyModeGuard& operator=(const KeyModeGuard&) = delete;

 private:
  bool active_;
};

// While a typed line is read from a terminal under a UTF-8 locale, the
// terminal's line editing treats multibyte characters as one (IUTF8), so
// Backspace erases a whole "è". Does nothing otherwise. Like the key mode,
// a break or a suspend puts the user's mode back.
class LineEditGuard {
 public:
  explicit LineEditGuard(int fd);
  ~LineEditGuard();
  LineEditGuard(const LineEditGuard&) = delete;
  LineEditGuard& operator=(const LineEditGuard&) = delete;

 private:
  bool changed_;
};

// The console writer sent an attribute sequence ("\033[%dm"): a suspend
// resets the attributes for the shell and resuming puts these back.
void note_console_attribute(const char* sequence, unsigned length);

// The console writer sent bytes to standard output: a break then resets the
// attributes before the program dies.
void note_console_output();
