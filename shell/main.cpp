#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/daily_check.h"
#include "entry/memo_entry.h"
#include "export/ics_export.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/console.h"
#include "shell/credits.h"
#include "shell/run_status.h"
#include "shell/usage.h"
#include "store/failure_reason.h"
#include "store/memo_file.h"

namespace {

// Room for a directory name in a message; a longer one is cut.
constexpr int DIRECTORY_SHOWN_SIZE = 256;
constexpr char DIRECTORY_NOT_ENTERED[] = "Impossibile accedere alla directory di SCADORIN_DIR";

// SCADORIN_DIR, when set and not empty, is where the memo file, $.$ and
// the lock live: the program works there, so every file name stays plain.
// The calendar export tells on standard error, its output being the file.
bool enter_memo_directory(bool exporting) {
  const char* directory = std::getenv("SCADORIN_DIR");
  if (directory == nullptr || *directory == '\0') return true;
  if (change_directory(directory)) return true;
  char shown[DIRECTORY_SHOWN_SIZE];
  locale_text_to_cp437(directory, shown, sizeof shown);
  if (exporting) {
    char message[2 * DIRECTORY_SHOWN_SIZE];
    std::snprintf(message, sizeof message, "%s %s : %s !\n", DIRECTORY_NOT_ENTERED, shown,
                  last_error_reason());
    write_standard_error(message);
  } else {
    write_console_text("\n\t %s \n\t %s : %s ! \n", DIRECTORY_NOT_ENTERED, shown,
                       last_error_reason());
  }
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
  init_console_writer();
  install_break_handlers();

  const char* first_argument = argc > 1 ? argv[1] : "";
  if (show_usage(first_argument)) end_program(0);
  bool exporting = std::strcmp(first_argument, "--ics") == 0;
  if (!enter_memo_directory(exporting)) end_program(1);
  if (exporting)
    run_ics_export(MEMO_PATH);
  else if (std::strcmp(first_argument, "-d") == 0 || std::strcmp(first_argument, "-D") == 0)
    run_daily_check(MEMO_PATH);
  else
    run_memo_entry(MEMO_PATH);
  end_program(run_exit_status());
}
