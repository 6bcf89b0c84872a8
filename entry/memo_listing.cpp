#include "entry/memo_listing.h"

#include <cstring>

#include "shell/console.h"
#include "shell/text_helpers.h"
#include "store/memo_record.h"

namespace {

// The pieces of one line as the listing shows them.
struct ListedLine {
  char day[3], month[3], year[3];
  char description[DESCRIPTION_WIDTH + 1];
  char notice[NOTICE_WIDTH + 1];
};

// At most count characters of the line (length bytes) from position start,
// as far as it reaches and with NUL bytes as blanks: mid_part of the shown
// line, cut straight from the line.
void cut_piece(char* piece, const char* line, int16_t length, int16_t start, int16_t count) {
  int16_t taken = 0;
  for (int16_t at = static_cast<int16_t>(start - 1); at < length && taken < count; ++at)
    piece[taken++] = line[at] == '\0' ? ' ' : line[at];
  piece[taken] = '\0';
}

// The piece's whole width from position start of a line known to hold it.
template <std::size_t SIZE>
void copy_field(char (&piece)[SIZE], const char* line, int16_t start) {
  std::memcpy(piece, line + start - 1, SIZE - 1);
  piece[SIZE - 1] = '\0';
}

// Cuts the five pieces; a whole record with no NUL byte, nearly every line,
// by its fixed positions.
void cut_pieces(ListedLine& listed, const char* line, int16_t length) {
  if (length == RECORD_WIDTH + 1 && std::memchr(line, '\0', RECORD_WIDTH) == nullptr) {
    copy_field(listed.day, line, 1);
    copy_field(listed.month, line, 3);
    copy_field(listed.year, line, 5);
    copy_field(listed.description, line, DESCRIPTION_START);
    copy_field(listed.notice, line, NOTICE_START);
    return;
  }
  cut_piece(listed.day, line, length, 1, 2);
  cut_piece(listed.month, line, length, 3, 2);
  cut_piece(listed.year, line, length, 5, 2);
  cut_piece(listed.description, line, length, DESCRIPTION_START, DESCRIPTION_WIDTH);
  cut_piece(listed.notice, line, length, NOTICE_START, NOTICE_WIDTH);
}

}  // namespace

void list_memos() {
  TextStream memo;
  if (!open_memo_for_listing(memo)) return;
  write_console_text("\t Promemoria presenti: \n\n");

  char line[LINE_BUFFER_SIZE];
  ListedLine listed;
  int16_t length;
  while ((length = read_memo_line(memo, line)) > 0) {
    cut_pieces(listed, line, length);
    write_console_text(" Il %s/%s/%s\t%s\t\t (-%s giorni) \n", listed.day, listed.month,
                       listed.year, listed.description, listed.notice);
  }
  close_text_stream(memo);
}
