#include "store/memo_record.h"

#include "shell/text_helpers.h"

int16_t field_text(char* text, const char* line, int16_t length, RecordField field) {
  int16_t taken = field_length(field, length);
  shown_line(text, line + field.start - 1, taken);
  return taken;
}

const char* shown_date(char* date, const char* line, int16_t length) {
  char* at = date;
  at += field_text(at, line, length, DAY_FIELD);
  *at++ = '/';
  at += field_text(at, line, length, MONTH_FIELD);
  *at++ = '/';
  field_text(at, line, length, YEAR_FIELD);
  return date;
}
