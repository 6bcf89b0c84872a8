#include <clocale>
#include <cstring>

#include "check/daily_check.h"
#include "entry/memo_entry.h"
#include "platform/console_writer.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/credits.h"
#include "shell/run_status.h"

namespace {

bool is_daily_check(const char* first_argument) {
  return std::strcmp(first_argument, "-d") == 0 || std::strcmp(first_argument, "-D") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  protect_standard_streams();
  unscramble_credits();
  // Only the character set (and the language of error reasons) comes from
  // the environment.
  std::setlocale(LC_CTYPE, "");
  std::setlocale(LC_MESSAGES, "");
  init_console_writer();
  install_break_handlers();

  const char* first_argument = argc > 1 ? argv[1] : "";
  if (is_daily_check(first_argument))
    run_daily_check();
  else
    run_memo_entry();
  end_program(run_exit_status());
}
