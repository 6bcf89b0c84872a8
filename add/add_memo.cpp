#include "add/add_memo.h"

#include <cstring>

#include "console/console.h"
#include "platform/charset.h"
#include "store/dates.h"
#include "store/failure.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

// Room for an argument as it is read and shown; a longer one is cut, and
// is too long for any field anyway.
constexpr std::size_t ARGUMENT_SIZE = 256;

// An argument in code page 437, as typed text is read.
const char* as_typed(const char* argument) {
  static char typed[ARGUMENT_SIZE];
  return locale_text_to_cp437(argument, typed, sizeof typed);
}

bool fits_description(const char* description) {
  if (std::strlen(description) > static_cast<std::size_t>(DESCRIPTION_WIDTH)) return false;
  for (const char* at = description; *at != '\0'; ++at) {
    auto byte = static_cast<unsigned char>(*at);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Empty (a blank notice), or up to three characters: digits, or a minus
// and digits.
bool is_notice(const char* notice) {
  std::size_t length = std::strlen(notice);
  if (length > static_cast<std::size_t>(NOTICE_WIDTH)) return false;
  std::size_t digits = notice[0] == '-' ? 1 : 0;
  if (digits == length && length > 0) return false;
  for (; digits < length; ++digits)
    if (notice[digits] < '0' || notice[digits] > '9') return false;
  return true;
}

int refuse(Step step, const char* argument) {
  tell_failure({step, 0, argument == nullptr ? nullptr : as_typed(argument)});
  return 2;
}

}  // namespace

int run_add_memo(int count, char** arguments, const MemoPath& path) {
  if (count < 2 || count > 3) return refuse(Step::add_usage, nullptr);
  const char* date = arguments[0];
  const char* notice = count == 3 ? arguments[2] : "";
  CalendarDay due;
  if (!read_typed_date(date, due)) return refuse(Step::bad_date, date);
  char description[ARGUMENT_SIZE];
  // What code page 437 cannot hold is stored as "?", and named once stored.
  char replaced[ARGUMENT_SIZE];
  locale_text_to_cp437(arguments[1], description, sizeof description, replaced, sizeof replaced);
  if (!fits_description(description)) return refuse(Step::bad_description, arguments[1]);
  if (!is_notice(notice)) return refuse(Step::bad_notice, notice);

  char record[LINE_BUFFER_SIZE];
  int16_t length = build_memo_record(record, date, description, notice);
  MemoFile memo;
  Failure failure = open_memo_for_appending(memo, path);
  if (!failed(failure)) {
    failure = append_memo_record(memo, record, length, tell_notice);
    close_memo(memo);
  }
  if (!failed(failure)) {
    if (replaced[0] != '\0') tell_replaced_characters(replaced);
    return 0;
  }
  tell_failure(failure);
  tell_notice(memo_not_stored_words());
  return 1;
}
