#include "platform/standard_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/charset.h"
#include "platform/console_writer.h"
#include "platform/file_system.h"

namespace {

constexpr std::size_t BUFFER_SIZE = 64 * 1024;
char buffer[BUFFER_SIZE];
std::size_t filled = 0;
// The errno of the first failed write; what follows it is dropped.
int failure = 0;

void write_out() {
  if (failure == 0 && !write_all(STDOUT_FILENO, buffer, filled)) failure = errno;
  filled = 0;
}

}  // namespace

void write_standard_output(const char* bytes, std::size_t length) {
  while (length > 0) {
    if (filled == BUFFER_SIZE) write_out();
    std::size_t taken = std::min(length, BUFFER_SIZE - filled);
    std::memcpy(buffer + filled, bytes, taken);
    filled += taken;
    bytes += taken;
    length -= taken;
  }
}

bool flush_standard_output() {
  write_out();
  if (failure != 0) keep_error(failure);
  return failure == 0;
}

bool close_standard_output() {
  int told = failure;
  write_out();
  if (failure != told) return keep_error(failure);
  // Some files (NFS) tell a lost write only at the close. Linux closes the
  // descriptor even when interrupted, so that is no failure.
  return close(STDOUT_FILENO) == 0 || errno == EINTR || keep_error(errno);
}

namespace {

// A message is a line or two: translated into a buffer of its own, where
// locale_text, if any, follows it.
void write_error_line(const char* text, const char* locale_text) {
  char translated[1024];
  std::size_t used = 0;
  for (; *text != '\0'; ++text) {
    // "\n" ends the line; every other byte is text.
    TerminalForm form = {{'\n', 0, 0, 0}, 1};
    if (*text != '\n') form = terminal_forms()[static_cast<unsigned char>(*text)];
    if (used + form.length > sizeof translated) break;
    std::memcpy(translated + used, form.bytes, form.length);
    used += form.length;
  }
  if (locale_text != nullptr && used < sizeof translated) {
    std::size_t length = std::min(std::strlen(locale_text), sizeof translated - 1 - used);
    std::memcpy(translated + used, locale_text, length);
    used += length;
    translated[used++] = '\n';
  }
  // Standard error may be the terminal drawn on: its cells are not known
  // blank any more. Nothing more can be told if it fails too.
  note_screen_changed();
  write_all(STDERR_FILENO, translated, used);
}

}  // namespace

void write_standard_error(const char* text) { write_error_line(text, nullptr); }

void write_standard_error_naming(const char* text, const char* locale_text) {
  write_error_line(text, locale_text);
}
