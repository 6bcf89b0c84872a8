#include "store/memo_record.h"

int16_t shown_memo_line(char* shown, const MemoLine& line) {
  // A NUL in a line is rare: copy whole, then blank each one found.
  const auto size = static_cast<std::size_t>(line.length);
  std::memcpy(shown, line.text, size);
  if (line.holds_nul) {
    for (char* nul = static_cast<char*>(std::memchr(shown, '\0', size)); nul != nullptr;
         nul = static_cast<char*>(
             std::memchr(nul + 1, '\0', size - static_cast<std::size_t>(nul + 1 - shown))))
      *nul = ' ';
  }
  int16_t length = line.length;
  if (line.ends_line) shown[length++] = '\n';
  shown[length] = '\0';
  return length;
}

const char* shown_date(char* date, const char* shown, int16_t length) {
  char* at = date;
  at += field_text(at, shown, length, DAY_FIELD);
  *at++ = '/';
  at += field_text(at, shown, length, MONTH_FIELD);
  *at++ = '/';
  field_text(at, shown, length, YEAR_FIELD);
  return date;
}

namespace {

bool is_control_byte(char byte) {
  auto code = static_cast<unsigned char>(byte);
  return code < 0x20 || code == 0x7F;
}

// text without its control bytes, cut to width, blank-filled to width on the
// right (left-justified) or the left; returns the end of what it wrote.
char* add_field(char* to, const char* text, int16_t width, bool left_justified) {
  char kept[LINE_BUFFER_SIZE];
  int16_t length = 0;
  for (; *text != '\0' && length < width; ++text)
    if (!is_control_byte(*text)) kept[length++] = *text;
  auto blanks = static_cast<std::size_t>(width - length);
  if (!left_justified) {
    std::memset(to, ' ', blanks);
    to += blanks;
  }
  std::memcpy(to, kept, static_cast<std::size_t>(length));
  to += length;
  if (left_justified) {
    std::memset(to, ' ', blanks);
    to += blanks;
  }
  return to;
}

}  // namespace

int16_t build_memo_record(char* record, const char* date, const char* description,
                          const char* notice) {
  char* at = add_field(record, date, DATE_WIDTH, false);
  at = add_field(at, description, DESCRIPTION_WIDTH, true);
  at = add_field(at, notice, NOTICE_WIDTH, false);
  *at++ = '\n';
  *at = '\0';
  return static_cast<int16_t>(at - record);
}
