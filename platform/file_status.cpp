/*
 * Reads the modification time from the stream's open descriptor, not by name, and splits it into
 * UTC fields; on failure modified is left untouched.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>
#include <ctime>

#include "platform/file_system.h"

bool text_stream_modified(const TextStream& stream, UtcTime& modified) {
  struct stat status;
  std::tm utc{};
  if (fstat(text_stream_fd(stream), &status) != 0 || gmtime_r(&status.st_mtime, &utc) == nullptr) {
    keep_error(errno);
    return false;
  }
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  modified = {static_cast<int16_t>(utc.tm_year + 1900), static_cast<int16_t>(utc.tm_mon + 1),
              static_cast<int16_t>(utc.tm_mday),        static_cast<int16_t>(utc.tm_hour),
              static_cast<int16_t>(utc.tm_min),         static_cast<int16_t>(utc.tm_sec)};
  return true;
}
