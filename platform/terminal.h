#pragma once
// Terminal modes and the signals that end or suspend the program.

// Ctrl-C, Ctrl-\ (SIGQUIT), SIGTERM, SIGHUP and SIGPIPE restore the
// terminal, leave the cursor at the start of a line, remove an unfinished
// copy of the memo file and end the program by the signal;
// Ctrl-Z suspends with the terminal restored, and resuming puts the reading
// mode back. Called once at start-up.
void install_break_handlers();

// For the platform's own use.

// The modes a read puts a terminal in for the guard's lifetime. Keys:
// non-canonical, no echo, signals kept. A line edit: under a UTF-8 locale
// the terminal's line editing treats multibyte characters as one (IUTF8), so
// Backspace erases a whole "è"; nothing otherwise. Nothing is done when the
// descriptor is not a terminal. While a guard is active the break and
// suspend handlers put the user's mode back.
enum class ReadingMode { keys, line_edit };

class ReadingModeGuard {
 public:
  ReadingModeGuard(int fd, ReadingMode mode);
  ~ReadingModeGuard();
  ReadingModeGuard(const ReadingModeGuard&) = delete;
  ReadingModeGuard& operator=(const ReadingModeGuard&) = delete;

 private:
  bool active_;
};

// The console writer sent an attribute sequence ("\033[%dm"): a suspend
// resets the attributes for the shell and resuming puts these back.
void note_console_attribute(const char* sequence, unsigned length);

// The console writer sent bytes to standard output: a break then resets the
// attributes before the program dies.
void note_console_output();
