#include "shell/text_helpers.h"

#include <cstring>

namespace {

char repeat_area[REPEAT_AREA_SIZE];

}  // namespace

const char* repeat_char(int16_t count, char character) {
  if (count > REPEAT_AREA_SIZE - 1) count = REPEAT_AREA_SIZE - 1;
  int16_t i = 0;
  for (; i < count; ++i) repeat_area[i] = character;
  repeat_area[i] = '\0';
  return repeat_area;
}

void shown_line(char* shown, const char* line, int16_t length) {
  // A NUL in a line is rare: copy whole, then blank each one found.
  const auto size = static_cast<std::size_t>(length);
  std::memcpy(shown, line, size);
  for (char* nul = static_cast<char*>(std::memchr(shown, '\0', size)); nul != nullptr;
       nul = static_cast<char*>(
           std::memchr(nul + 1, '\0', size - static_cast<std::size_t>(nul + 1 - shown))))
    *nul = ' ';
  shown[length] = '\0';
}
