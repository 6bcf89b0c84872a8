#include "store/memo_record.h"

const char* shown_date(char* date, const char* line, int16_t length) {
  char* at = date;
  at += field_text(at, line, length, DAY_FIELD);
  *at++ = '/';
  at += field_text(at, line, length, MONTH_FIELD);
  *at++ = '/';
  field_text(at, line, length, YEAR_FIELD);
  return date;
}
