// Start-up: the standard streams, the credits, the locale, the console and
// the break handlers; then SCADORIN_DIR and the one mode the first argument
// chooses, whose exit status ends the program.

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "add/add_memo.h"
#include "check/daily_check.h"
#include "check/due_notification.h"
#include "console/console.h"
#include "entry/memo_entry.h"
#include "export/ics_export.h"
#include "export/vdir_export.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/usage.h"
#include "store/failure.h"
#include "store/memo_file.h"

namespace {

// Room for a directory name in a message; a longer one is cut.
constexpr int DIRECTORY_SHOWN_SIZE = 256;

// SCADORIN_DIR, when set and not empty, is where the memo file, $.$ and
// the lock live: the program works there, so every file name stays plain.
// A command-line mode tells on standard error.
bool enter_memo_directory(bool command_line) {
  const char* directory = std::getenv("SCADORIN_DIR");
  if (directory == nullptr || *directory == '\0') return true;
  if (change_directory(directory)) return true;
  static char shown[DIRECTORY_SHOWN_SIZE];
  Failure failure = failure_at(Step::directory_not_entered);
  failure.detail = locale_text_to_cp437(directory, shown, sizeof shown);
  if (command_line)
    tell_failure(failure);
  else
    show_failure(failure);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  protect_standard_streams();
  unscramble_credits();
  // Of the locale, only the character set and the language of error
  // reasons count.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  start_console();
  install_break_handlers();

  const char* first_argument = argc > 1 ? argv[1] : "";
  if (show_usage(first_argument)) end_program(0);
  bool exporting = std::strcmp(first_argument, "--ics") == 0;
  bool adding = std::strcmp(first_argument, "--add") == 0;
  bool notifying = std::strcmp(first_argument, "--notify") == 0;
  bool vdir = std::strcmp(first_argument, "--vdir") == 0;
  // A vdir named by a relative path lies where the program was started.
  const char* vdir_directory = vdir && argc == 3 ? vdir_path(argv[2], 0) : nullptr;
  const char* kept_vdir = vdir_path(std::getenv("SCADORIN_VDIR"), 1);
  // The command-line modes tell on standard error.
  if (!enter_memo_directory(exporting || adding || notifying || vdir)) end_program(1);
  // SCADORIN_VDIR follows whatever this run changes in the memo file; the
  // notification timer's run keeps it in step whatever changed it.
  keep_vdir_in_step(kept_vdir, MEMO_PATH,
                    notifying ? VdirRefresh::always : VdirRefresh::after_change);
  if (vdir) end_program(run_vdir_export(vdir_directory, MEMO_PATH));
  if (exporting) end_program(run_ics_export(MEMO_PATH));
  if (adding) end_program(run_add_memo(argc - 2, argv + 2, MEMO_PATH));
  if (notifying) end_program(run_due_notification(MEMO_PATH));
  if (std::strcmp(first_argument, "-q") == 0) end_program(run_daily_check(MEMO_PATH, true));
  if (std::strcmp(first_argument, "-d") == 0 || std::strcmp(first_argument, "-D") == 0)
    end_program(run_daily_check(MEMO_PATH));
  end_program(run_memo_entry(MEMO_PATH));
}
