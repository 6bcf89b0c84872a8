#include "harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Used for setgid as well as setuid, so the program gets the group of the same number.
constexpr uid_t NOBODY = 65534;

// Written to the terminal by the harness itself after the program's output,
// and taken out of the stream again: once it is read back, everything the
// program wrote before it has been read too.
constexpr std::string_view SYNC_START = "\x1b_scadorin-e2e-sync:";
// A whole mark is an escape string with a number in it: the third one sent is ESC
// _scadorin-e2e-sync:3 ESC \.
constexpr std::string_view SYNC_END = "\x1b\\";

// Reads errno, so call it straight after the call that failed; a caller whose failure left no
// errno sets one first, as the Session constructor does.
[[noreturn]] void fail_setup(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

std::string faketime_library() {
  // The search runs once per process. An empty result is kept too, so later calls throw without
  // searching again.
  static const std::string found = [] {
    const char* known = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
    if (access(known, R_OK) == 0) return std::string(known);
    std::string path;
    if (FILE* list = popen("dpkg -L libfaketime 2>/dev/null", "r")) {
      char line[4096];
      while (std::fgets(line, sizeof line, list)) {
        std::string entry(line);
        while (!entry.empty() && entry.back() == '\n') entry.pop_back();
        // The newline had to go first, or ends_with could not match. If several entries match, the
        // last one wins.
        if (entry.ends_with("/libfaketime.so.1")) path = entry;
      }
      pclose(list);
    }
    return path;
  }();
  if (found.empty()) throw std::runtime_error("libfaketime not found (Debian package faketime)");
  return found;
}

// The user nobody may not reach the build tree (a clone under /root), so an
// unprivileged run uses a copy of the program in a directory anyone can read.
class ProgramCopies {
 public:
  // Errors go into ignored because a destructor must not throw; this one runs while the process is
  // ending.
  ~ProgramCopies() {
    std::error_code ignored;
    if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
  }
  std::string reachable_by_everyone(const std::string& program) {
    namespace fs = std::filesystem;
    if (directory_.empty()) {
      std::string pattern = (fs::temp_directory_path() / "scadorin-e2e-bin-XXXXXX").string();
      if (!mkdtemp(pattern.data())) fail_setup("mkdtemp");
      directory_ = pattern;
      // mkdtemp makes a directory that its owner alone can enter, so without this nobody could not
      // reach the copies.
      fs::permissions(directory_, fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    }
    // operator[] adds an empty entry for a program not seen yet, so an empty path means "not
    // copied". The entry already counts in size() below: the first copy is named 1-name, the
    // second 2-name, which keeps two programs with the same file name apart.
    auto& copy = copies_[program];
    if (copy.empty()) {
      fs::path target = directory_ / (std::to_string(copies_.size()) + "-" +
                                      fs::path(program).filename().string());
      fs::copy_file(program, target, fs::copy_options::overwrite_existing);
      fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
      copy = target.string();
    }
    return copy;
  }

 private:
  std::filesystem::path directory_;
  std::map<std::string, std::string> copies_;
};

// Shared by the sessions of the whole test process, so a program is copied once and the copies
// last until the process ends.
ProgramCopies program_copies;

// argv and envp built before fork, so the child only calls exec-safe functions.
struct ExecPlan {
  std::vector<std::string> strings_argv;
  std::vector<std::string> strings_env;
  // These pointers lead into strings_argv and strings_env. Moving a plan keeps them good, since
  // the strings stay where they are on the heap; a copied plan would still point into the strings
  // of the first.
  std::vector<char*> argv;
  std::vector<char*> envp;
  std::string directory;
  bool unprivileged = false;
};

// Later steps win: the fixed settings, the sanitizer options, the fake clock, then the launch's
// own variables, and removals last. A launch that sets LD_PRELOAD itself therefore replaces
// libfaketime, and a name both set and unset ends up unset.
ExecPlan make_plan(const Launch& launch) {
  std::map<std::string, std::string> env;
  env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  env["HOME"] = std::getenv("HOME") ? std::getenv("HOME") : "/";
  env["LANG"] = "C.UTF-8";
  env["LC_ALL"] = "C.UTF-8";
  env["TERM"] = "xterm";
  env["TZ"] = "UTC";
  // A sanitizer build's settings reach the program too (the asan preset
  // lets libfaketime be preloaded ahead of the runtime).
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  if (launch.fake_date) {
    env["LD_PRELOAD"] = faketime_library();
    // The leading @ makes libfaketime start at noon of that day and let the clock run on, instead
    // of freezing it.
    env["FAKETIME"] = "@" + *launch.fake_date + " 12:00:00";
    // Real monotonic time keeps poll timeouts and the Escape delay honest.
    env["DONT_FAKE_MONOTONIC"] = "1";
  }
  for (const auto& [name, value] : launch.environment) env[name] = value;
  for (const auto& name : launch.unset_environment) env.erase(name);

  ExecPlan plan;
  plan.strings_argv.push_back(
      launch.unprivileged ? program_copies.reachable_by_everyone(launch.program) : launch.program);
  plan.strings_argv.insert(plan.strings_argv.end(), launch.args.begin(), launch.args.end());
  for (const auto& [name, value] : env) plan.strings_env.push_back(name + "=" + value);
  // Pointers are taken after the vector is full: a push_back that moves the strings would leave
  // earlier pointers dangling.
  for (auto& s : plan.strings_argv) plan.argv.push_back(s.data());
  // execve finds the end of both lists by this null pointer.
  plan.argv.push_back(nullptr);
  for (auto& s : plan.strings_env) plan.envp.push_back(s.data());
  plan.envp.push_back(nullptr);
  plan.directory = launch.directory.string();
  plan.unprivileged = launch.unprivileged;
  return plan;
}

// Blocked and ignored signals survive execve. The harness ignores SIGPIPE, and the program would
// start out ignoring it too without this.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int s = 1; s < NSIG; ++s) {
    // The system does not let these two be changed.
    if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
  }
}

// libfaketime keeps a semaphore and a shared memory object named after the
// process's pid, made at start and removed at exit. A program killed leaves
// them, and a later program given the same pid then fails at its start
// ("shm_open failed: File exists", status 1). Removes them for pid.
void remove_faketime_leftovers(pid_t pid) {
  char name[64];
  std::snprintf(name, sizeof name, "/dev/shm/faketime_shm_%ld", static_cast<long>(pid));
  // The result is not looked at: there is usually nothing to remove.
  unlink(name);
  std::snprintf(name, sizeof name, "/dev/shm/sem.faketime_sem_%ld", static_cast<long>(pid));
  unlink(name);
}

// In the child: stdin, directory, user, then the program. Never returns.
[[noreturn]] void exec_program(const ExecPlan& plan, Stdin source, int stdin_pipe) {
  remove_faketime_leftovers(getpid());  // the program keeps this pid
  if (source == Stdin::dev_null) {
    int null_fd = open("/dev/null", O_RDONLY);
    if (null_fd < 0 || dup2(null_fd, 0) < 0) _exit(126);
  } else if (source == Stdin::pipe) {
    // The copy made by dup2 lacks close-on-exec, so descriptor 0 stays open in the program though
    // the pipe was made with O_CLOEXEC.
    if (dup2(stdin_pipe, 0) < 0) _exit(126);
  }
  // Done before the user changes, with the rights of the harness. An empty directory leaves the
  // program where the harness runs.
  if (!plan.directory.empty() && chdir(plan.directory.c_str()) != 0) _exit(126);
  if (plan.unprivileged) {
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups.
    if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(126);
  }
  // Closes what lies above stderr, including null_fd, which was opened without close-on-exec.
  close_range(3, ~0U, 0);
  // No PATH search happens here, and a relative program path would be looked up from the directory
  // just entered.
  execve(plan.argv[0], plan.argv.data(), plan.envp.data());
  _exit(127);
}

ExitStatus decode(int wait_status) {
  if (WIFEXITED(wait_status)) return ExitStatus::with_code(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return ExitStatus::by_signal(WTERMSIG(wait_status));
  return ExitStatus::still_running();
}

// What the file says, or "" once the process is gone: a read of /proc races
// with the process's exit (ESRCH), and that must not throw.
std::string read_proc(pid_t pid, const char* name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text;
  char buffer[4096];
  // Files in /proc report no useful size, so the text is read piece by piece until read returns 0.
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    // An error halfway drops what was read so far, so a caller gets no cut text.
    if (count < 0) text.clear();
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  close(fd);
  return text;
}

// Packs six bits into each following byte. U+20AC falls in the three-byte range: 0xE0 | 2, 0x80 |
// 0x02 and 0x80 | 0x2C give E2 82 AC.
void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string cell_chars(const VTermScreenCell& cell) {
  // A cell that nothing was written to holds 0; it reads as a blank, so columns stay in line in
  // the text.
  if (cell.chars[0] == 0) return " ";
  std::string text;
  // Combining marks follow their base character in the same cell, so one cell can give several
  // characters.
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    append_utf8(text, cell.chars[i]);
  }
  return text;
}

int colour_index(const VTermColor& colour, bool foreground) {
  // Asked first, because libvterm sets the default flag beside the colour's type: a default colour
  // would otherwise be taken for an indexed or RGB one.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return DEFAULT_COLOUR;
  }
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return 256;  // an RGB colour: no program of ours sends one
}

// Blanks the program wrote at the end of a row cannot be told from untouched cells afterwards.
std::string trim_right(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// How many bytes at the end of text begin a UTF-8 character that has not
// come whole yet.
size_t incomplete_utf8_tail(const std::string& text) {
  // Three bytes back are enough, since a cut character lacks at least one of its four at most. For
  // a text ending in E2 82, the second step finds E2 with length 3 > 2 and returns 2; with E2 82
  // AC the length is 3, not more than 3, and nothing is held.
  for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
    const auto byte = static_cast<unsigned char>(text[text.size() - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
    return length > back ? back : 0;
  }
  // Reached for an empty text or a run of continuation bytes, such as the end of a whole four-byte
  // character.
  return 0;
}

// A write may take part of the bytes, so the loop drops what went and goes on with the rest. An
// interrupted write is tried again; another error throws.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_setup("write to the terminal");
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

const char* signal_name(int signal_number) {
  // Gives the name without SIG, as in TERM, or null for a number it does not know.
  const char* abbrev = sigabbrev_np(signal_number);
  return abbrev ? abbrev : "?";
}

}  // namespace

std::string fake_clock_library() { return faketime_library(); }

// --- Launch and status ------------------------------------------------------

Launch scadorin(std::vector<std::string> args, std::filesystem::path directory,
                std::optional<std::string> fake_date) {
  Launch launch;
  launch.program = SCADORIN_BINARY;
  launch.args = std::move(args);
  launch.directory = std::move(directory);
  launch.fake_date = std::move(fake_date);
  return launch;
}

Launch key_probe(std::vector<std::string> args) {
  Launch launch;
  launch.program = KEY_PROBE_BINARY;
  launch.args = std::move(args);
  return launch;
}

std::string ExitStatus::describe() const {
  switch (kind) {
    case Kind::exited: return "exit status " + std::to_string(value);
    case Kind::signaled: return std::string("killed by SIG") + signal_name(value);
    case Kind::running: break;
  }
  return "still running";
}

// GoogleTest finds PrintTo by the type of its argument, so a failed ASSERT_EQ on a status prints
// words instead of raw bytes.
void PrintTo(const ExitStatus& status, std::ostream* out) { *out << status.describe(); }

void PrintTo(const Position& position, std::ostream* out) {
  *out << "row " << position.row << ", column " << position.column;
}

// Numbers count from 1: F5 is table[4], ESC [15~. A number outside 1 to 12 throws before the table
// is touched.
std::string_view keys::function_key(int number) {
  static constexpr std::string_view table[] = {
      "\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
      "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~",
  };
  if (number < 1 || number > 12) throw std::out_of_range("no such function key");
  return table[number - 1];
}

// --- Session ----------------------------------------------------------------

Session::Session(const Launch& launch) {
  // Made before forking, so that a missing library or a failed copy throws in the test rather than
  // in a child.
  ExecPlan plan = make_plan(launch);
  signal(SIGPIPE, SIG_IGN);  // a program that ends early must not end the test

  int report[2];  // the stand-in shell tells the program's pid through it
  if (pipe2(report, O_CLOEXEC) != 0) fail_setup("pipe");
  int input[2] = {-1, -1};
  if (launch.stdin_source == Stdin::pipe && pipe2(input, O_CLOEXEC) != 0) fail_setup("pipe");

  winsize size{};
  size.ws_row = SCREEN_ROWS;
  size.ws_col = SCREEN_COLUMNS;
  // The child becomes a session leader with the new terminal as its controlling terminal and as
  // descriptors 0 to 2.
  leader_pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (leader_pid_ < 0) fail_setup("forkpty");

  if (leader_pid_ == 0) {
    // The stand-in shell: session leader, the terminal is its own.
    reset_signals();
    // The program needs a parent in the same session but in another process group. Without one its
    // group would be orphaned, and the kernel does not stop an orphaned group on a terminal stop
    // signal, so wait_until_stopped could not see it stop.
    pid_t child = fork();
    if (child < 0) _exit(125);
    if (child == 0) {
      // The program: a foreground process group of its own.
      setpgid(0, 0);
      // Calling tcsetpgrp from a background group raises SIGTTOU, which would stop the child here.
      // The default comes back right after, as an ignored signal would stay ignored through
      // execve.
      signal(SIGTTOU, SIG_IGN);
      tcsetpgrp(STDERR_FILENO, getpid());
      signal(SIGTTOU, SIG_DFL);
      exec_program(plan, launch.stdin_source, input[0]);
    }
    // Parent and child both set the group, so it exists whichever of them runs first.
    setpgid(child, child);
    (void)!write(report[1], &child, sizeof child);
    // Must follow the pid report, which uses one of these descriptors. If the shell kept the write
    // end of the input pipe, the program would get no end of file after the harness closes its
    // own.
    close_range(3, ~0U, 0);
    // The program's leftovers go while its zombie still holds the pid, so
    // that no other process can have taken it.
    siginfo_t ended;
    // WNOWAIT reports the end but leaves the zombie; the waitpid below then takes it.
    while (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
           errno == EINTR) {
    }
    remove_faketime_leftovers(child);
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
      if (errno != EINTR) _exit(125);
    }
    if (WIFSIGNALED(status)) {
      // Die the same way, without a core of our own.
      rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      signal(WTERMSIG(status), SIG_DFL);
      // The harness waits for the shell, not the program, so the shell must end the same way: a
      // program killed by SIGTERM is then seen as killed by SIGTERM.
      kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 125);
  }

  // With this copy open, the read below would not reach end of file if the child ended without
  // reporting.
  close(report[1]);
  if (input[0] >= 0) close(input[0]);
  // Keeps the master out of programs that later sessions start.
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Waits for the shell to report, so from here on program_pid_ names the program and not the
  // shell.
  ssize_t got = read(report[0], &program_pid_, sizeof program_pid_);
  close(report[0]);
  if (got != static_cast<ssize_t>(sizeof program_pid_)) {
    program_pid_ = -1;
    // A short read sets no errno, and fail_setup needs one for its message.
    errno = ECHILD;
    fail_setup("starting " + launch.program);
  }
  if (input[1] >= 0) {
    write_all(input[1], launch.stdin_bytes);
    // Gives the program end of file after the given bytes.
    close(input[1]);
  }
  // The harness's own hold on the program's side. sync_output writes its marks here,
  // wait_for_input counts unread typing here, and the open descriptor keeps the terminal from
  // hanging up when the program ends. O_NOCTTY stops it from becoming the harness's own
  // controlling terminal.
  slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) fail_setup("opening the terminal's slave side");

  vterm_ = vterm_new(SCREEN_ROWS, SCREEN_COLUMNS);
  vterm_set_utf8(vterm_, 1);
  // Answers to queries (cursor position reports) go back as typed input.
  vterm_output_set_callback(
      vterm_,
      [](const char* bytes, size_t count, void* user) {
        // The session's address was handed to libvterm, so a Session must stay in one place while
        // it lives.
        auto* self = static_cast<Session*>(user);
        (void)!write(self->master_, bytes, count);
      },
      this);
  screen_ = vterm_obtain_screen(vterm_);
  // libvterm keeps the pointer and not a copy, so the table must outlive the constructor. Sessions
  // can share it, since the session itself travels in user.
  static VTermScreenCallbacks callbacks{};
  callbacks.sb_pushline = [](int columns, const VTermScreenCell* cells, void* user) {
    return push_line(columns, cells, user);
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

Session::~Session() {
  // A status means the shell was already waited for, and its pid may since belong to another
  // process. The shell is not left to clean up here; exec_program removes the leftovers if a later
  // program gets the same pid.
  if (!status_) {
    if (program_pid_ > 0) kill(program_pid_, SIGKILL);
    if (leader_pid_ > 0) {
      kill(leader_pid_, SIGKILL);
      waitpid(leader_pid_, nullptr, 0);
    }
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
  if (vterm_) vterm_free(vterm_);
}

// Called by libvterm with a line that scrolls off the top; it is kept as text, without attributes.
int Session::push_line(int columns, const void* cells, void* user) {
  auto* self = static_cast<Session*>(user);
  const auto* row = static_cast<const VTermScreenCell*>(cells);
  std::string text;
  for (int c = 0; c < columns; ++c) text += cell_chars(row[c]);
  self->scrollback_.push_back(trim_right(std::move(text)));
  return 1;
}

void Session::feed(const char* bytes, size_t count) {
  // Keeps the raw bytes as well as the screen; both are free of sync marks, which were taken out
  // before.
  output_.append(bytes, count);
  vterm_input_write(vterm_, bytes, count);
}

// The program's output to the screen, the harness's sync marks taken out.
void Session::take_output(const char* bytes, size_t count) {
  // What could not be decided in an earlier read comes first, so a mark or character split between
  // reads is seen whole.
  held_.append(bytes, count);
  for (;;) {
    const auto start = held_.find(SYNC_START);
    if (start == std::string::npos) {
      // Hold back a tail that may be the start of a mark.
      size_t keep = std::min(held_.size(), SYNC_START.size() - 1);
      // Looks for the longest tail that matches the start of a mark. SYNC_START has 20 bytes, so
      // keep begins at 19; for a read ending in ESC _sca it falls to 5, and those bytes wait for
      // the next read.
      while (keep > 0 && held_.compare(held_.size() - keep, keep, SYNC_START, 0, keep) != 0) {
        --keep;
      }
      // And a character cut by the read: libvterm shows the two
      // pieces of a UTF-8 character fed apart as two wrong glyphs.
      if (keep == 0) keep = incomplete_utf8_tail(held_);
      feed(held_.data(), held_.size() - keep);
      held_.erase(0, held_.size() - keep);
      return;
    }
    // What came before the mark is shown before synced_ moves, so a caller that sees the new
    // number also sees that output.
    feed(held_.data(), start);
    held_.erase(0, start);
    const auto end = held_.find(SYNC_END, SYNC_START.size());
    // The start of the mark stays at the front of held_, and the next read looks for its end
    // again.
    if (end == std::string::npos) return;
    synced_ = std::stol(held_.substr(SYNC_START.size(), end - SYNC_START.size()));
    held_.erase(0, end + SYNC_END.size());
  }
}

bool Session::sync_output(Clock::time_point deadline) {
  const long mark = ++syncs_sent_;
  // Written on the program's side, the mark queues behind what the program has already written.
  write_all(slave_, std::string(SYNC_START) + std::to_string(mark) + std::string(SYNC_END));
  // Marks carry rising numbers: one that arrives after its wait gave up, say 4, cannot end the
  // wait for 5.
  while (synced_ < mark) {
    if (Clock::now() >= deadline) return false;
    pump(5ms);
  }
  return true;
}

long Session::reads_done() const {
  std::istringstream io(read_proc(program_pid_, "io"));
  std::string name;
  long value = 0;
  while (io >> name >> value) {
    // syscr counts the read calls that have ended, so a read still blocked is not in it. Without a
    // readable count the result is -1, which callers treat as unknown.
    if (name == "syscr:") return value;
  }
  return -1;
}

void Session::pump(Duration timeout) {
  pollfd p{master_, POLLIN, 0};
  int wait_ms = static_cast<int>(timeout.count());
  // The first poll may wait for the whole timeout; later ones return at once, so a quiet terminal
  // costs one timeout at most.
  while (poll(&p, 1, wait_ms) > 0 && (p.revents & POLLIN)) {
    char buffer[65536];
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) break;
    take_output(buffer, static_cast<size_t>(n));
    wait_ms = 0;  // take what is there, then return
  }
}

void Session::send(std::string_view bytes) {
  // Counted before the bytes go: the program may read them at once.
  reads_at_send_ = reads_done();
  // From now on wait_for_input wants a read count above reads_at_send_ before it believes that the
  // program is waiting anew.
  typed_unread_ = true;
  write_all(master_, bytes);
}

testing::AssertionResult Session::wait_until_read(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  // With 12 reads at the send, a count of 12 means the old read is still going on and 13 ends the
  // loop. A count of -1 ends it too, as there is then nothing to compare.
  for (long reads = reads_done(); reads >= 0 && reads <= reads_at_send_; reads = reads_done()) {
    if (poll_exit()) return failure("the program ended (" + status_->describe() + ")");
    if (Clock::now() >= deadline) {
      return failure("the program did not read what was typed within " +
                     std::to_string(timeout.count()) + " ms");
    }
    pump(1ms);
  }
  return testing::AssertionSuccess();
}

void Session::send_signal(int signal_number) {
  // After the end has been seen the pid may have passed to another process, so nothing is sent.
  if (!status_ && program_pid_ > 0) kill(program_pid_, signal_number);
}

// Waits for the shell at most once with success: the status is kept, and later calls answer from
// it.
bool Session::poll_exit() {
  if (status_) return true;
  int wait_status = 0;
  pid_t r = waitpid(leader_pid_, &wait_status, WNOHANG);
  if (r == leader_pid_) {
    status_ = decode(wait_status);
    return true;
  }
  return false;
}

char Session::process_state() const {
  if (status_) return 0;
  std::string stat = read_proc(program_pid_, "stat");
  // pid (comm) S ...: the comm may hold spaces, so look after the last ')'.
  auto close = stat.rfind(')');
  // Also covers an empty text, when the process has gone. In "12 (a b) S 1" the last bracket is
  // followed by a space, then the state two places on.
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

// Blocked waiting for input: read(0, ...), or poll/select with no timeout.
// A poll with a timeout is the Escape delay, not yet a wait for a key.
bool Session::blocked_reading(std::string* why) const {
  char state = process_state();
  if (state != 'S') {
    *why = std::string("process state '") + (state ? state : '-') + "'";
    return false;
  }
  // The line holds the call's number in decimal, then its arguments in hexadecimal, or the word
  // running.
  std::istringstream fields(read_proc(program_pid_, "syscall"));
  std::string number_text;
  fields >> number_text;
  if (number_text.empty() || number_text == "running") {
    *why = "running";
    return false;
  }
  long number = std::strtol(number_text.c_str(), nullptr, 10);
  unsigned long args[6] = {};
  for (auto& a : args) {
    std::string hex;
    fields >> hex;
    a = std::strtoul(hex.c_str(), nullptr, 16);
  }
  *why = "in system call " + number_text;
  switch (number) {
    case SYS_read: return args[0] == 0;
    // The timeout is a 32-bit int in a 64-bit register. Cutting to the low half makes ffffffff and
    // ffffffffffffffff both -1, which means no limit.
    case SYS_poll: return static_cast<int>(args[2] & 0xffffffffUL) < 0;
    // ppoll takes a pointer to its timeout as third argument, and the select calls below as fifth;
    // null means no limit.
    case SYS_ppoll: return args[2] == 0;
    case SYS_select:
    case SYS_pselect6: return args[4] == 0;
    default: return false;
  }
}

testing::AssertionResult Session::failure(const std::string& what) const {
  return testing::AssertionFailure() << what << "\n" << screen_dump();
}

// Succeeds when three things hold in one pass: no typed bytes are left in the terminal, the
// program is blocked in a read without time limit that began after the typing, and its output has
// reached the screen. Otherwise it goes round again, keeping in why what was lacking for the
// message at the deadline.
testing::AssertionResult Session::wait_for_input(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  std::string why = "no check yet";
  while (true) {
    pump(5ms);
    if (poll_exit()) {
      // Brings in the last output, so that the screen in the failure message is the final one.
      sync_output(Clock::now() + DEFAULT_TIMEOUT);
      return failure("the program ended (" + status_->describe() +
                     ") instead of waiting for input");
    }
    int unread = 0;
    ioctl(slave_, FIONREAD, &unread);
    if (unread > 0) {
      why = std::to_string(unread) + " typed bytes unread";
    } else if (blocked_reading(&why)) {
      // The kernel hands typed bytes on to the program's read a little
      // later: until a read has ended since the send, the read the
      // program is in may be the one it was in before.
      const long reads = reads_done();
      // With 12 reads at the send, 12 now means the program may still sit in the earlier read. An
      // unknown count skips this test.
      if (typed_unread_ && reads >= 0 && reads <= reads_at_send_) {
        why = "what was typed is not read yet";
      } else if (!sync_output(deadline)) {
        why = "its output did not come through";
      } else if (blocked_reading(&why) && reads_done() == reads) {
        // Still blocked, and no read has ended since before the mark: the program did not wake up
        // and draw in between, so the screen belongs to this very wait.
        typed_unread_ = false;
        return testing::AssertionSuccess();
      }
    }
    if (Clock::now() >= deadline) {
      return failure("the program did not come to wait for input within " +
                     std::to_string(timeout.count()) + " ms (" + why + ")");
    }
  }
}

// Looks at what is on the screen now, so a text left from before succeeds at once. Rows are joined
// by line ends, so a text that runs over two rows is not found.
testing::AssertionResult Session::wait_for_text(std::string_view text, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    pump(10ms);
    if (screen_text().find(text) != std::string::npos) return testing::AssertionSuccess();
    if (poll_exit()) {
      // The program may have written the text just before it ended, so the search is done once
      // more after the rest has come through.
      sync_output(Clock::now() + DEFAULT_TIMEOUT);
      if (screen_text().find(text) != std::string::npos) {
        return testing::AssertionSuccess();
      }
      return failure("the program ended (" + status_->describe() + ") without showing \"" +
                     std::string(text) + "\"");
    }
    if (Clock::now() >= deadline) {
      return failure("\"" + std::string(text) + "\" did not appear within " +
                     std::to_string(timeout.count()) + " ms");
    }
  }
}

ExitStatus Session::wait_for_exit(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!poll_exit()) {
    pump(5ms);
    // The program is left running on a timeout; the destructor kills it if nothing else ends it.
    if (Clock::now() >= deadline) return ExitStatus::still_running();
  }
  // The last output may still be on its way through the terminal.
  sync_output(Clock::now() + DEFAULT_TIMEOUT);
  return *status_;
}

testing::AssertionResult Session::wait_until_stopped(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  while (true) {
    pump(5ms);
    if (process_state() == 'T') return testing::AssertionSuccess();
    if (poll_exit()) {
      return failure("the program ended (" + status_->describe() + ") instead of stopping");
    }
    if (Clock::now() >= deadline) return failure("the program did not stop");
  }
}

Cell Session::cell(int row, int column) const {
  if (row < 1 || row > SCREEN_ROWS || column < 1 || column > SCREEN_COLUMNS) {
    throw std::out_of_range("no cell at row " + std::to_string(row) + ", column " +
                            std::to_string(column));
  }
  VTermScreenCell raw{};
  // Rows and columns count from 1 for the tests and from 0 in libvterm.
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &raw);
  Cell result;
  result.text = cell_chars(raw);
  result.bold = raw.attrs.bold;
  result.blink = raw.attrs.blink;
  result.foreground = colour_index(raw.fg, true);
  result.background = colour_index(raw.bg, false);
  return result;
}

std::string Session::text_at(int row, int column, int length) const {
  std::string text;
  // length counts cells, not bytes, and the text is cut at the right edge. A row or a first column
  // outside the screen throws from cell.
  for (int c = column; c < column + length && c <= SCREEN_COLUMNS; ++c) {
    text += cell(row, c).text;
  }
  return text;
}

std::string Session::row_text(int row) const { return trim_right(text_at(row, 1, SCREEN_COLUMNS)); }

int row_of(const Session& s, std::string_view text) {
  for (int row = 1; row <= SCREEN_ROWS; ++row) {
    if (s.row_text(row).find(text) != std::string::npos) return row;
  }
  // No row has the number 0, so it can mean "not found"; with several matches the topmost row is
  // returned.
  return 0;
}

std::string Session::screen_text() const {
  std::string text;
  for (int r = 1; r <= SCREEN_ROWS; ++r) {
    if (r > 1) text += '\n';
    text += row_text(r);
  }
  return text;
}

std::string Session::screen_dump() const {
  std::ostringstream out;
  Position at = cursor();
  out << "screen (cursor at row " << at.row << ", column " << at.column << "):\n";
  out << "    +" << std::string(SCREEN_COLUMNS, '-') << "+\n";
  for (int r = 1; r <= SCREEN_ROWS; ++r) {
    char number[8];
    // Four characters wide, to put the bar under the + of the border.
    std::snprintf(number, sizeof number, "%3d ", r);
    out << number << '|' << text_at(r, 1, SCREEN_COLUMNS) << "|\n";
  }
  out << "    +" << std::string(SCREEN_COLUMNS, '-') << "+";
  return out.str();
}

Position Session::cursor() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &pos);
  return {pos.row + 1, pos.col + 1};
}

// The attributes that the next character written would get, which may differ from those of the
// cell under the cursor. Shows whether a program put colours and bold back before it ended.
Cell Session::pen() const {
  VTermState* state = vterm_obtain_state(vterm_);
  VTermValue bold{}, blink{}, foreground{}, background{};
  vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &bold);
  vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &blink);
  vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &foreground);
  vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &background);
  Cell result;
  result.text = " ";
  result.bold = bold.boolean;
  result.blink = blink.boolean;
  result.foreground = colour_index(foreground.color, true);
  result.background = colour_index(background.color, false);
  return result;
}

termios Session::terminal_modes() const {
  termios modes{};
  // On Linux the master side answers with the settings the program's side has.
  if (tcgetattr(master_, &modes) != 0) fail_setup("tcgetattr");
  return modes;
}

bool Session::canonical_with_echo() const {
  termios modes = terminal_modes();
  return (modes.c_lflag & ICANON) && (modes.c_lflag & ECHO);
}

testing::AssertionResult Session::modes_as_at_start() const {
  // The session's terminal was made with the kernel's defaults, as a new
  // one is.
  int fresh_master = -1, fresh_slave = -1;
  if (openpty(&fresh_master, &fresh_slave, nullptr, nullptr, nullptr) != 0) fail_setup("openpty");
  termios start{};
  // The result is checked after both descriptors are closed, so a failure does not leave them
  // open.
  int got = tcgetattr(fresh_master, &start);
  close(fresh_slave);
  close(fresh_master);
  if (got != 0) fail_setup("tcgetattr");
  const termios now = terminal_modes();
  std::ostringstream differs;
  // Prints the differing bits too: was 0x8a3b, is 0x8a31 gives 0xa.
  auto flags = [&](const char* name, tcflag_t was, tcflag_t is) {
    if (was != is) {
      differs << name << std::hex << " was 0x" << was << ", is 0x" << is << std::dec
              << " (changed bits 0x" << std::hex << (was ^ is) << std::dec << "); ";
    }
  };
  flags("c_iflag", start.c_iflag, now.c_iflag);
  flags("c_oflag", start.c_oflag, now.c_oflag);
  flags("c_cflag", start.c_cflag, now.c_cflag);
  flags("c_lflag", start.c_lflag, now.c_lflag);
  for (int i = 0; i < NCCS; ++i) {
    if (start.c_cc[i] != now.c_cc[i]) {
      differs << "c_cc[" << i << "] was " << int(start.c_cc[i]) << ", is " << int(now.c_cc[i])
              << "; ";
    }
  }
  if (differs.str().empty()) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "terminal modes differ from the start: " << differs.str()
                                     << (now.c_iflag & IUTF8 ? "IUTF8 is on" : "");
}

// --- Without a terminal -------------------------------------------------------

CapturedRun run_without_terminal(const Launch& launch, Duration timeout) {
  ExecPlan plan = make_plan(launch);
  // There is no terminal to read from here, so a launch that does not ask for a pipe gets
  // /dev/null.
  Stdin source = launch.stdin_source == Stdin::pipe ? Stdin::pipe : Stdin::dev_null;
  int input[2] = {-1, -1};
  int output[2];
  if (source == Stdin::pipe && pipe2(input, O_CLOEXEC) != 0) fail_setup("pipe");
  if (pipe2(output, O_CLOEXEC) != 0) fail_setup("pipe");

  pid_t pid = fork();
  if (pid < 0) fail_setup("fork");
  if (pid == 0) {
    reset_signals();
    setsid();  // no controlling terminal
    // Output and errors share one pipe, so the text keeps the order in which they were written.
    if (dup2(output[1], 1) < 0 || dup2(output[1], 2) < 0) _exit(126);
    exec_program(plan, source, input[0]);
  }
  // The read loop ends at end of file, which cannot come while the harness holds a write end
  // itself.
  close(output[1]);
  if (input[0] >= 0) close(input[0]);
  if (input[1] >= 0) {
    signal(SIGPIPE, SIG_IGN);
    write_all(input[1], launch.stdin_bytes);
    close(input[1]);
  }

  CapturedRun run;
  const auto deadline = Clock::now() + timeout;
  pollfd p{output[0], POLLIN, 0};
  while (true) {
    int left =
        static_cast<int>(std::chrono::duration_cast<Duration>(deadline - Clock::now()).count());
    if (left <= 0) break;
    // A timeout or an interrupted poll goes back to work out the time left.
    if (poll(&p, 1, left) <= 0) continue;
    char buffer[65536];
    ssize_t n = read(output[0], buffer, sizeof buffer);
    if (n <= 0) break;
    run.output.append(buffer, static_cast<size_t>(n));
  }
  close(output[0]);
  int wait_status = 0;
  pid_t reaped = 0;
  // A program can close its output and still run, so its end is awaited separately, up to the same
  // deadline and in steps of 5 ms.
  while ((reaped = waitpid(pid, &wait_status, WNOHANG)) == 0 && Clock::now() < deadline) {
    poll(nullptr, 0, 5);
  }
  if (reaped == pid) {
    run.status = decode(wait_status);
  } else {
    // Past the deadline the program is killed and waited for, so no zombie stays; the output
    // gathered so far is still returned.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    run.status = ExitStatus::still_running();
  }
  return run;
}

// --- TempDir ----------------------------------------------------------------

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "scadorin-e2e-XXXXXX").string();
  // mkdtemp writes the chosen name over the XXXXXX in pattern, which is then the real path.
  if (!mkdtemp(pattern.data())) fail_setup("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void TempDir::write_file(std::string_view name, std::string_view bytes) const {
  // Binary mode keeps line ends as given, and trunc replaces an earlier content.
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file(name).string());
}

std::string TempDir::read_file(std::string_view name) const {
  std::ifstream in(file(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file(name).string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ignored;
  // Asks about the name itself, so a symbolic link counts even when its target is missing. A
  // failed query does not throw.
  return std::filesystem::exists(std::filesystem::symlink_status(file(name), ignored));
}

void TempDir::open_to_everyone() const {
  // A directory from mkdtemp is closed to other users; a program run as nobody needs this to work
  // in it.
  std::filesystem::permissions(path_, std::filesystem::perms::all);
}

// Runs the command through the shell and drops its exit status; a command that could not be
// started gives the same empty text as one that prints nothing.
std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    pclose(pipe);
  }
  return out;
}

struct stat status_of(const std::filesystem::path& path) {
  struct stat status {};
  // lstat describes a link rather than its target. A missing file marks the test as failed but
  // lets it go on with a zeroed status.
  if (lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
  return status;
}

bool same_status(const struct stat& a, const struct stat& b) {
  // The inode tells a file replaced by a rename from one written in place; the time to the
  // nanosecond shows a rewrite that left the size the same.
  return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace e2e
