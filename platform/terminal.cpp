// Terminal modes and the signals that end or suspend the program. The
// handlers use only async-signal-safe calls: tcsetattr, write, sigaction,
// sigprocmask, raise.

#include "platform/terminal.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/charset.h"
#include "platform/console_writer.h"
#include "platform/file_system.h"

namespace {

// Every signal whose default ends the program, sent by another program or
// a timer, ends it as a break does; SIGPIPE too, when another program sends
// it. The SIGPIPE the kernel raises for our own write to a pipe whose reader
// went away is let pass: the write fails with EPIPE and the run ends as any
// lost report does, with status 1 and one line. The real-time signals are
// added at start-up. Faults (SIGSEGV, SIGABRT, ...) keep their default:
// a sanitizer or a debugger wants them untouched. SIGXFSZ is ignored (a
// file-size limit fails the write instead).
constexpr int BREAK_SIGNALS[] = {SIGINT,  SIGQUIT,   SIGTERM, SIGHUP,  SIGPIPE, SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGPWR};

// Adds to set every signal that ends the program as a break.
void add_break_signals(sigset_t& set) {
  for (int signal_number : BREAK_SIGNALS) sigaddset(&set, signal_number);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    sigaddset(&set, signal_number);
}

// Shared with the handlers, written only with these signals blocked. While
// a guard is active, saved_mode is the user's and reading_mode the guard's.
termios saved_mode;
termios reading_mode;
int reading_mode_fd = -1;
volatile sig_atomic_t reading_mode_active = 0;

// Holds off the handlers while the shared state changes.
class SignalBlock {
 public:
  SignalBlock() {
    sigset_t set;
    sigemptyset(&set);
    add_break_signals(set);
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

void on_break(int signal_number) {
  int saved_errno = errno;
  set_reading_terminal(saved_mode);
  leave_console_from_signal();
  remove_temporary_file();
  act_by_default(signal_number);
  errno = saved_errno;
}

// The kernel's SIGPIPE for a write of ours names this process as sender;
// one sent by kill comes from another.
void on_broken_pipe(int signal_number, siginfo_t* info, void*) {
  if (info != nullptr && info->si_code == SI_USER && info->si_pid == getpid()) return;
  on_break(signal_number);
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
  suspend_console_from_signal();
  act_by_default(signal_number);
  // Here again after SIGCONT, whose handler has put the reading mode back.
  set_handler(signal_number, on_suspend, SA_RESTART);
  resume_console_from_signal();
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
  sigset_t breaks;
  sigemptyset(&breaks);
  add_break_signals(breaks);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
    if (signal_number != SIGPIPE && sigismember(&breaks, signal_number) == 1 &&
        !is_ignored(signal_number))
      set_handler(signal_number, on_break, 0);
  }
  if (!is_ignored(SIGPIPE)) {
    struct sigaction action {};
    action.sa_sigaction = on_broken_pipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGPIPE, &action, nullptr);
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
