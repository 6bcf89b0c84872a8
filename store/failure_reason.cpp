/*
 * Describes the platform error current at the time of the call, so ask before another file
 * operation replaces it.
 */
#include "store/failure_reason.h"

#include <cerrno>
#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"

const char* last_error_reason() {
  switch (last_error()) {
    case NOT_A_REGULAR_FILE: return "non \x8A un file regolare";
    case HAS_OTHER_LINKS: return "ha altri collegamenti fisici";
    case OWNER_NOT_KEPT: return "proprietario non conservabile";
    case FILE_CHANGED: return "cambiato da un altro programma";
    default: break;
  }
  static char reason[256];
  // Only codes without words of our own reach strerror, whose text is in the locale's character
  // set.
  return locale_text_to_cp437(std::strerror(last_error()), reason, sizeof reason);
}

bool last_error_was_missing() { return last_error() == ENOENT; }
