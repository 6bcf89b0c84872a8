// The daily check over an arbitrary memo file, in-process: no key ever comes
// (every due memo is left unchanged), so the memo file must be left byte for
// byte as it was, whatever it held.

#include <clocale>
#include <string>

#include "check/daily_check.h"
#include "console/console.h"
#include "fake_clock.h"
#include "fuzz_support.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

void discard(const char*, std::size_t) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  // Keys come from a pipe whose writer is gone: end of input at once.
  int keys[2];
  fuzz::check(pipe(keys) == 0, "cannot make the key pipe");
  close(keys[1]);
  set_input_fd(keys[0]);
  unscramble_credits();
  // The UTF-8 tables, so that memo bytes pass through the real translation.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  init_console_writer();
  set_console_sink(discard);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // The date follows from the size, so that header and day counts vary.
  set_fake_date(static_cast<int16_t>(size % 31 + 1), static_cast<int16_t>(size / 31 % 12 + 1),
                static_cast<int16_t>(1980 + size % 90));
  fuzz::write_whole_file(MEMO_FILE_NAME, data, size);

  fuzz::check(run_daily_check() == 0, "the daily check reported a failure");
  fuzz::check(!fuzz::file_exists(TEMP_FILE_NAME), "the temporary file is left behind");
  if (fuzz::read_whole_file(MEMO_FILE_NAME) !=
      std::string(reinterpret_cast<const char*>(data), size))
    fuzz::fail("a check that changed nothing changed the memo file");
  return 0;
}
