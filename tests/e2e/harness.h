#pragma once
// End-to-end harness: runs a program in an 80 x 25 pseudo-terminal and reads
// its screen through libvterm, a real terminal emulator.
//
// A typical test:
//
//     e2e::TempDir dir;
//     dir.write_file("Memoria.dat", records);   // the bytes of the memo file
//     e2e::Session s(e2e::scadorin({"-d"}, dir.path(), "2024-06-10"));
//     ASSERT_TRUE(s.wait_for_input());          // the program waits for a key
//     EXPECT_EQ(s.text_at(3, 1, 8), "15-06-24");
//     EXPECT_TRUE(s.cell(3, 1).bold);
//     s.send("l");
//     EXPECT_EQ(s.wait_for_exit(), e2e::ExitStatus::with_code(0));
//     EXPECT_EQ(dir.read_file("Memoria.dat"), ...);
//
// The screen is fed the program's output as it is read, but never half a
// UTF-8 character: libvterm shows the two pieces of a character fed apart as
// two wrong glyphs (the echo of a typed line came back garbled that way).
//
// Rows and columns are counted from 1, as the console counts them. Every
// wait returns a testing::AssertionResult whose failure message holds the
// screen, so `ASSERT_TRUE(s.wait_for_input())` shows what was on it.
//
// Send a key once the program waits for it (wait_for_input first): between
// two key reads the terminal is back in canonical mode with echo, so a key
// that arrives then is echoed by the terminal itself. Keys sent together in
// one send() arrive together and are not echoed.
//
// How the program is run: the harness forks a small stand-in for a shell that
// owns the terminal's session, and the program itself runs in a process group
// of its own in the foreground, as under an interactive shell. So Ctrl-C
// reaches only the program, and Ctrl-Z really stops it (job-control stops are
// discarded in a process group without a parent in the session). pid() is
// the program's own pid; its exit status or terminating signal is passed on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using namespace std::chrono_literals;
using Duration = std::chrono::milliseconds;

constexpr int SCREEN_ROWS = 25;
constexpr int SCREEN_COLUMNS = 80;

// How long a wait may take before it fails the test.
constexpr Duration DEFAULT_TIMEOUT = 5000ms;

// Where the program's standard input comes from.
enum class Stdin {
  terminal,  // the pseudo-terminal, like its output
  dev_null,  // /dev/null: end of input at once
  pipe,      // a pipe holding Launch::stdin_bytes, then end of input
};

// What to run and how.
struct Launch {
  std::string program;              // path of the executable
  std::vector<std::string> args;    // arguments after argv[0]
  std::filesystem::path directory;  // working directory; empty: the test's own
  // "YYYY-MM-DD": the program's clock starts at 12:00:00 local time that day
  // (libfaketime preloaded; TZ is UTC in the child).
  std::optional<std::string> fake_date;
  // Added to the child's environment, replacing a variable of the same name.
  // The base environment is PATH, HOME, LANG=C.UTF-8, LC_ALL=C.UTF-8,
  // TERM=xterm and TZ=UTC.
  std::vector<std::pair<std::string, std::string>> environment;
  // Removed from the child's environment (TERM, to run as a terminal that
  // cannot draw).
  std::vector<std::string> unset_environment;
  Stdin stdin_source = Stdin::terminal;
  // Written to the pipe for Stdin::pipe before the program runs, so at most
  // a pipe's capacity (64 KiB).
  std::string stdin_bytes;
  // Run as uid and gid 65534 (nobody), with no supplementary groups: root
  // ignores permission bits, so read-only cases need this. The directory
  // must be searchable by that user (TempDir::open_to_everyone); the
  // program runs from a copy in a directory anyone can read, so argv[0] is
  // not `program` then.
  bool unprivileged = false;
};

// The system's binary and the key probe, as built with the tests.
// The library a launch with a fake date preloads, to go before another.
std::string fake_clock_library();

Launch scadorin(std::vector<std::string> args = {}, std::filesystem::path directory = {},
                std::optional<std::string> fake_date = std::nullopt);
Launch key_probe(std::vector<std::string> args);

// How a program ended, or that it has not.
struct ExitStatus {
  enum class Kind { running, exited, signaled };
  Kind kind = Kind::running;
  int value = 0;  // the exit code, or the signal number

  static ExitStatus with_code(int code) { return {Kind::exited, code}; }
  static ExitStatus by_signal(int signal_number) { return {Kind::signaled, signal_number}; }
  static ExitStatus still_running() { return {}; }

  bool operator==(const ExitStatus&) const = default;
  std::string describe() const;  // "exit status 0", "killed by SIGINT", "still running"
};
void PrintTo(const ExitStatus& status, std::ostream* out);

// Colours as ANSI indexes: 0 black, 1 red, 2 green, 3 yellow, 4 blue,
// 5 magenta, 6 cyan, 7 white; 8-15 the bright forms (SGR 90-97, 100-107);
// DEFAULT_COLOUR when no colour was selected.
constexpr int DEFAULT_COLOUR = -1;
constexpr int BLACK = 0, RED = 1, GREEN = 2, YELLOW = 3, BLUE = 4, MAGENTA = 5, CYAN = 6, WHITE = 7;

struct Cell {
  std::string text;  // the character as UTF-8; " " for an empty cell
  bool bold = false;
  bool blink = false;
  int foreground = DEFAULT_COLOUR;
  int background = DEFAULT_COLOUR;
};

struct Position {
  int row = 0;
  int column = 0;
  bool operator==(const Position&) const = default;
};
void PrintTo(const Position& position, std::ostream* out);

// Keys as xterm sends them.
namespace keys {
constexpr std::string_view enter = "\r";
constexpr std::string_view escape = "\x1b";
constexpr std::string_view backspace = "\x7f";
constexpr std::string_view tab = "\t";
constexpr std::string_view ctrl_c = "\x03";
constexpr std::string_view ctrl_d = "\x04";  // end of input at the start of a canonical line
constexpr std::string_view ctrl_u = "\x15";
constexpr std::string_view ctrl_z = "\x1a";
constexpr std::string_view up = "\x1b[A";
constexpr std::string_view down = "\x1b[B";
constexpr std::string_view right = "\x1b[C";
constexpr std::string_view left = "\x1b[D";
constexpr std::string_view home = "\x1b[H";
constexpr std::string_view end = "\x1b[F";
constexpr std::string_view insert = "\x1b[2~";
constexpr std::string_view del = "\x1b[3~";
constexpr std::string_view page_up = "\x1b[5~";
constexpr std::string_view page_down = "\x1b[6~";
// F1-F12 (F1-F4 in the ESC O form xterm uses).
std::string_view function_key(int number);
}  // namespace keys

// One program running in a pseudo-terminal. The destructor kills it (SIGKILL)
// if it is still running. Not copyable.
class Session {
 public:
  explicit Session(const Launch& launch);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  pid_t pid() const { return program_pid_; }

  // --- Input --------------------------------------------------------------
  // Bytes as typed on the keyboard, to the terminal (not to a Stdin::pipe).
  // The next wait_for_input lasts until the program has read them (so,
  // after a lone Escape, until its Escape wait is over and it reads again).
  void send(std::string_view bytes);
  // Until the program has ended a read since the last send: it has taken
  // at least the first of the bytes sent.
  testing::AssertionResult wait_until_read(Duration timeout = DEFAULT_TIMEOUT);
  void send_signal(int signal_number);  // to the program's pid

  // --- Waiting ------------------------------------------------------------
  // Until the program waits for input: what was sent since the last wait
  // has been read (a read ended since, as /proc/<pid>/io counts them),
  // nothing typed is left unread, the program is blocked in a read of fd 0
  // (or a poll or select without a timeout), as /proc/<pid>/syscall shows,
  // and all it wrote has been read from the terminal (a mark the harness
  // writes after it has come back). Fails if the program ends or the
  // timeout passes first. Text typed without its Enter in a field is not
  // read yet: wait for its echo with wait_for_text.
  testing::AssertionResult wait_for_input(Duration timeout = DEFAULT_TIMEOUT);
  // Until `text` (UTF-8) appears anywhere on the screen.
  testing::AssertionResult wait_for_text(std::string_view text, Duration timeout = DEFAULT_TIMEOUT);
  // Until the program has ended, then until its last output is read.
  // ExitStatus::still_running() if the timeout passes first.
  ExitStatus wait_for_exit(Duration timeout = DEFAULT_TIMEOUT);
  // Until the program is stopped (Ctrl-Z, SIGSTOP): state T in /proc.
  testing::AssertionResult wait_until_stopped(Duration timeout = DEFAULT_TIMEOUT);
  // Reads whatever output is there, waiting at most `timeout` for some.
  void pump(Duration timeout = 0ms);

  // --- The screen (as of the last wait or pump) ------------------------------
  Cell cell(int row, int column) const;
  // `length` cells from (row, column) as UTF-8, empty cells as spaces.
  std::string text_at(int row, int column, int length) const;
  // A whole row, trailing blanks removed.
  std::string row_text(int row) const;
  // The 25 rows, trailing blanks removed, joined by "\n".
  std::string screen_text() const;
  // The 25 rows numbered and framed, for failure messages.
  std::string screen_dump() const;
  Position cursor() const;
  // The pen: the attributes the next character written would get (text " ").
  Cell pen() const;
  // Rows scrolled off the top so far, oldest first, trailing blanks removed.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  // Every byte the program wrote to the terminal.
  const std::string& output() const { return output_; }

  // --- The terminal's modes ---------------------------------------------------
  // The terminal's termios as the program left or set it (tcgetattr on the
  // master side shows the slave's settings; they outlive the program).
  termios terminal_modes() const;
  // ICANON and ECHO both set: the state a shell expects back.
  bool canonical_with_echo() const;
  // Every setting (flags, IUTF8 included, and control characters) as the
  // terminal had it before the program ran; the failure names what differs.
  testing::AssertionResult modes_as_at_start() const;

  // State letter from /proc/<pid>/stat ('S', 'T', 'R', ...); 0 once gone.
  char process_state() const;

 private:
  bool poll_exit();
  void take_output(const char* bytes, size_t count);
  // Until everything the program wrote so far has been read.
  bool sync_output(std::chrono::steady_clock::time_point deadline);
  // Read system calls the program has ended (/proc/<pid>/io); -1 if unknown.
  long reads_done() const;
  bool blocked_reading(std::string* why) const;
  testing::AssertionResult failure(const std::string& what) const;
  void feed(const char* bytes, size_t count);
  static int push_line(int columns, const void* cells, void* user);

  int master_ = -1;
  int slave_ = -1;         // kept open to see unread typed input
  pid_t leader_pid_ = -1;  // the stand-in shell, session leader
  pid_t program_pid_ = -1;
  std::optional<ExitStatus> status_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::vector<std::string> scrollback_;
  std::string held_;  // output that may hold the start of a sync mark
  long syncs_sent_ = 0;
  long synced_ = 0;            // the last sync mark read back
  long reads_at_send_ = -1;    // reads_done() before the last send
  bool typed_unread_ = false;  // sent since the last successful wait_for_input
};

// The first row of the screen that holds `text`, or 0.
int row_of(const Session& s, std::string_view text);

// A program run with no terminal at all: stdin from Launch::stdin_source
// (Stdin::terminal counts as /dev/null), stdout and stderr to one pipe.
struct CapturedRun {
  ExitStatus status;
  std::string output;
};
CapturedRun run_without_terminal(const Launch& launch, Duration timeout = DEFAULT_TIMEOUT);

// A fresh directory under /tmp, removed with all it holds at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path file(std::string_view name) const { return path_ / name; }
  void write_file(std::string_view name, std::string_view bytes) const;
  std::string read_file(std::string_view name) const;  // throws if missing
  bool exists(std::string_view name) const;
  // Mode 0777, so that an unprivileged program can work in it.
  void open_to_everyone() const;

 private:
  std::filesystem::path path_;
};

// What a shell command writes on its standard output (getfacl, getfattr).
std::string command_output(const std::string& command);

// A file's status, a link not followed; a test failure when there is none.
struct stat status_of(const std::filesystem::path& path);

// The same file with the same size, mode and modification time: left as it
// was, to the nanosecond.
bool same_status(const struct stat& a, const struct stat& b);

}  // namespace e2e
