// Terminal modes and the signals that end or suspend the program.
//
// The key reader switches the terminal to key mode for the moment of a read;
// the handlers below put the user's mode back on every way out (a break, a
// kill, a hangup) and around a suspend. They use only async-signal-safe
// calls: tcsetattr, write, sigaction, sigprocmask, raise.

#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/charset.h"
#include "platform/console_writer.h"
#include "platform/file_system.h"

namespace {

constexpr char RESET_ATTRIBUTES[] = "\033[0m";
constexpr int BREAK_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

// Shared with the handlers. Written only with these signals blocked.
termios saved_mode;
termios key_mode;
int key_mode_fd = -1;
volatile sig_atomic_t key_mode_active = 0;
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

void restore_saved_mode() {
  if (key_mode_active) tcsetattr(key_mode_fd, TCSANOW, &saved_mode);
}

void resume_key_mode() {
  if (key_mode_active) tcsetattr(key_mode_fd, TCSANOW, &key_mode);
}

void set_handler(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

void unblock(int signal_number) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void on_break(int signal_number) {
  int saved_errno = errno;
  restore_saved_mode();
  remove_temporary_file_now();
  if (stdout_is_terminal && console_written) {
    // Nothing to do if it fails: the program is about to die anyway.
    ssize_t ignored = write(STDOUT_FILENO, RESET_ATTRIBUTES,
                            sizeof RESET_ATTRIBUTES - 1);
    (void)ignored;
  }
  set_handler(signal_number, SIG_DFL, 0);
  unblock(signal_number);
  raise(signal_number);
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  resume_key_mode();
  errno = saved_errno;
}

void write_to_terminal(const char* bytes, std::size_t length) {
  if (!stdout_is_terminal || !console_written || length == 0) return;
  ssize_t ignored = write(STDOUT_FILENO, bytes, length);
  (void)ignored;
}

void on_suspend(int signal_number) {
  int saved_errno = errno;
  restore_saved_mode();
  // The shell's prompt is not to be bold or coloured while we are stopped.
  write_to_terminal(RESET_ATTRIBUTES, sizeof RESET_ATTRIBUTES - 1);
  set_handler(signal_number, SIG_DFL, 0);
  unblock(signal_number);
  raise(signal_number);
  // Here again after SIGCONT.
  set_handler(signal_number, on_suspend, SA_RESTART);
  write_to_terminal(attributes_in_force, static_cast<std::size_t>(attributes_length));
  resume_key_mode();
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

void end_program(int status) {
  flush_console();
  std::exit(status);
}

KeyModeGuard::KeyModeGuard(int fd) : active_(false) {
  termios current;
  if (tcgetattr(fd, &current) != 0) return;
  termios keys = current;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  keys.c_lflag |= ISIG;  // Ctrl-C still breaks
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  SignalBlock block;
  saved_mode = current;
  key_mode = keys;
  key_mode_fd = fd;
  key_mode_active = 1;
  tcsetattr(fd, TCSANOW, &key_mode);
  active_ = true;
}

KeyModeGuard::~KeyModeGuard() {
  if (!active_) return;
  SignalBlock block;
  tcsetattr(key_mode_fd, TCSANOW, &saved_mode);
  key_mode_active = 0;
}

LineEditGuard::LineEditGuard(int fd) : fd_(fd), changed_(false) {
  termios current;
  if (!charset_is_utf8() || tcgetattr(fd, &current) != 0 || (current.c_iflag & IUTF8) != 0)
    return;
  // A break during the read leaves it on, which is harmless under UTF-8.
  current.c_iflag |= IUTF8;
  changed_ = tcsetattr(fd, TCSANOW, &current) == 0;
}

LineEditGuard::~LineEditGuard() {
  termios current;
  if (!changed_ || tcgetattr(fd_, &current) != 0) return;
  current.c_iflag &= ~static_cast<tcflag_t>(IUTF8);
  tcsetattr(fd_, TCSANOW, &current);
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
