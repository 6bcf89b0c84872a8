#pragma once
// Terminal modes and the signals that end or suspend the program.

// Ctrl-C, SIGTERM and SIGHUP restore the terminal and end the program by the
// signal; Ctrl-Z suspends with the terminal restored, and resuming puts the
// key mode back. Called once at start-up.
void install_break_handlers();

// Ends the program as an ordinary exit: the console is flushed first.
[[noreturn]] void end_program(int status);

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

// The console writer sent bytes to standard output: a break then resets the
// attributes before the program dies.
void note_console_output();
