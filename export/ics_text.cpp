#include "export/ics_text.h"

#include <cstring>

#include "shell/console.h"

namespace {

// The UTF-8 form of a character below U+10000 (code page 437 has none
// above) into form; returns its length.
std::size_t utf8_form(char32_t character, char* form) {
  if (character < 0x80) {
    form[0] = static_cast<char>(character);
    return 1;
  }
  if (character < 0x800) {
    form[0] = static_cast<char>(0xC0 | (character >> 6));
    form[1] = static_cast<char>(0x80 | (character & 0x3F));
    return 2;
  }
  form[0] = static_cast<char>(0xE0 | (character >> 12));
  form[1] = static_cast<char>(0x80 | ((character >> 6) & 0x3F));
  form[2] = static_cast<char>(0x80 | (character & 0x3F));
  return 3;
}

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
    default:
      return utf8_form(cp437_code_point(byte), form);
  }
}

}  // namespace

std::size_t write_text_value(const char* text, std::size_t length, char* out,
                             std::size_t size) {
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

std::size_t fold_content_line(const char* line, std::size_t length, char* out,
                              std::size_t size) {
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
