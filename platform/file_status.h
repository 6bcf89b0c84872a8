#pragma once
// What the file system tells of a file beyond its bytes.

#include <cstdint>

#include "platform/text_file.h"

struct UtcTime {
  int16_t year;
  int16_t month;
  int16_t day;
  int16_t hour;
  int16_t minute;
  int16_t second;
};

// The time the stream's file was last modified, in UTC; false when the
// system cannot tell, errno kept for last_error_reason.
bool text_stream_modified(const TextStream& stream, UtcTime& modified);
