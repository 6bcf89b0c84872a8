// Terminal modes and the signals that end or suspend the program. The
// handlers use only async-signal-safe calls: tcsetattr, write, sigaction,
// sigprocmask, raise.

#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/charset.h"
#include "platform/console_writer.h"
#include "platform/file_system.h"

namespace {

constexpr char RESET_ATTRIBUTES[] = "\033[0m";
// The attributes reset, then a new line: the shell's prompt must not land
// in the middle of a line, on a yellow box.
constexpr char LEAVE_TERMINAL[] = "\033[0m\r\n";
// SIGPIPE too: a report piped to a reader that went away ends the run like
// a break, leaving no copy behind.
constexpr int BREAK_SIGNALS[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE};

// Shared with the handlers, written only with these signals blocked. While
// a guard is active, saved_mode is the user's and reading_mode the guard's.
termios saved_mode;
termios reading_mode;
int reading_mode_fd = -1;
volatile sig_atomic_t reading_mode_active = 0;
volatile sig_atomic_t console_written = 0;
// The attribute sequences sent since the last reset, for a resume.
char attributes_in_force[64];
volatile sig_atomic_t attributes_length = 0;
volatile sig_atomic_t stdout_is_terminal = 0;

// Holds off the handlers while the shared state changes.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : BREAK_SIGNALS) sigaddset(&set, signal_number);
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_BLOCK, &set, &previous_);
  }
  ~SignalBlock() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// Puts the terminal of the read in progress, if any, in mode.
void set_reading_terminal(const termios& mode) {
  if (reading_mode_active) tcsetattr(reading_mode_fd, TCSANOW, &mode);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

// Takes the signal's default action now: the end, or a stop.
void act_by_default(int signal_number) {
  set_handler(signal_number, SIG_DFL, 0);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
}

void write_to_terminal(const char* bytes, std::size_t length) {
  // Nothing to do if it fails: the program is about to die or stop.
  if (stdout_is_terminal && console_written) write_all(STDOUT_FILENO, bytes, length);
}

void on_break(int signal_number) {
  int saved_errno = errno;
  set_reading_terminal(saved_mode);
  // What was drawn goes out first, so the reset and the line end follow it.
  flush_console_from_signal();
  remove_temporary_file();
  write_to_terminal(LEAVE_TERMINAL, sizeof LEAVE_TERMINAL - 1);
  act_by_default(signal_number);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  set_reading_terminal(reading_mode);
  errno = saved_errno;
}

void on_suspend(int signal_number) {
  int saved_errno = errno;
  set_reading_terminal(saved_mode);
  // The shell's prompt is not to be bold or coloured while we are stopped.
  write_to_terminal(RESET_ATTRIBUTES, sizeof RESET_ATTRIBUTES - 1);
  act_by_default(signal_number);
  // Here again after SIGCONT, whose handler has put the reading mode back.
  set_handler(signal_number, on_suspend, SA_RESTART);
  write_to_terminal(attributes_in_force, static_cast<std::size_t>(attributes_length));
  errno = saved_errno;
}

// A signal the program was started with ignored (nohup, a background job)
// stays ignored.
bool is_ignored(int signal_number) {
  struct sigaction current {};
  sigaction(signal_number, nullptr, &current);
  return current.sa_handler == SIG_IGN;
}

}  // namespace

void install_break_handlers() {
  stdout_is_terminal = isatty(STDOUT_FILENO) == 1;
  for (int signal_number : BREAK_SIGNALS) {
    if (!is_ignored(signal_number)) set_handler(signal_number, on_break, 0);
  }
  if (!is_ignored(SIGTSTP)) set_handler(SIGTSTP, on_suspend, SA_RESTART);
  set_handler(SIGCONT, on_continue, SA_RESTART);
}

ReadingModeGuard::ReadingModeGuard(int fd, ReadingMode mode) {
  termios current;
  if (tcgetattr(fd, &current) != 0) return;
  termios reading = current;
  if (mode == ReadingMode::keys) {
    reading.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    reading.c_lflag |= ISIG;  // Ctrl-C still breaks
    reading.c_cc[VMIN] = 1;
    reading.c_cc[VTIME] = 0;
  } else {
    if (!charset_is_utf8() || (current.c_iflag & IUTF8) != 0) return;
    reading.c_iflag |= IUTF8;
  }
  SignalBlock block;
  saved_mode = current;
  reading_mode = reading;
  reading_mode_fd = fd;
  reading_mode_active = tcsetattr(fd, TCSANOW, &reading) == 0;
}

ReadingModeGuard::~ReadingModeGuard() {
  if (!reading_mode_active) return;
  SignalBlock block;
  tcsetattr(reading_mode_fd, TCSANOW, &saved_mode);
  reading_mode_active = 0;
}

void note_console_attribute(const char* sequence, unsigned length) {
  SignalBlock block;
  if (length == sizeof RESET_ATTRIBUTES - 1 &&
      std::memcmp(sequence, RESET_ATTRIBUTES, length) == 0) {
    attributes_length = 0;
    return;
  }
  unsigned used = static_cast<unsigned>(attributes_length);
  if (used + length > sizeof attributes_in_force) return;
  std::memcpy(attributes_in_force + used, sequence, length);
  attributes_length = static_cast<sig_atomic_t>(used + length);
}

void note_console_output() { console_written = 1; }
