#include "shell/text_helpers.h"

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
