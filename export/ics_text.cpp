#include "export/ics_text.h"

#include <cstring>

#include "platform/charset.h"

namespace {

// True for the second and later bytes of a UTF-8 character.
bool is_utf8_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The value form of one code page 437 byte into form; returns its length.
std::size_t value_form(unsigned char byte, char* form) {
  switch (byte) {
    case '\\':
    case ';':
    case ',':
      form[0] = '\\';
      form[1] = static_cast<char>(byte);
      return 2;
    case '\n':
      form[0] = '\\';
      form[1] = 'n';
      return 2;
    default: {
      TerminalForm utf8 = utf8_form(cp437_code_point(byte));
      std::memcpy(form, utf8.bytes, utf8.length);
      return utf8.length;
    }
  }
}

}  // namespace

std::size_t write_text_value(const char* text, std::size_t length, char* out, std::size_t size) {
  std::size_t used = 0;
  for (std::size_t at = 0; at < length; ++at) {
    char form[3];
    std::size_t form_length = value_form(static_cast<unsigned char>(text[at]), form);
    if (used + form_length > size) break;
    std::memcpy(out + used, form, form_length);
    used += form_length;
  }
  return used;
}

std::size_t fold_content_line(const char* line, std::size_t length, char* out, std::size_t size) {
  constexpr char FOLD[] = "\r\n ";
  constexpr std::size_t FOLD_LENGTH = sizeof FOLD - 1;
  std::size_t used = 0;
  std::size_t octets = 0;  // on the current line of out
  std::size_t at = 0;
  while (at < length) {
    // One character: its lead byte and the continuation bytes after it.
    std::size_t end = at + 1;
    while (end < length && is_utf8_continuation(line[end])) ++end;
    std::size_t character = end - at;
    bool fold = octets + character > CONTENT_LINE_OCTETS;
    if (used + (fold ? FOLD_LENGTH : 0) + character + 2 > size) break;
    if (fold) {
      std::memcpy(out + used, FOLD, FOLD_LENGTH);
      used += FOLD_LENGTH;
      octets = 1;
    }
    std::memcpy(out + used, line + at, character);
    used += character;
    octets += character;
    at = end;
  }
  if (used + 2 > size) return used;
  out[used++] = '\r';
  out[used++] = '\n';
  return used;
}
