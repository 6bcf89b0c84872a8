#pragma once
// Code page 437 and the terminal's character set (the locale's), both ways.
// The table is built once; translation is a table look-up.

#include <array>
#include <cstddef>

// How one code page 437 byte shows on the terminal: 1 to 4 bytes in the
// locale's character set, "?" when it has no equivalent.
struct TerminalForm {
  char bytes[4];
  unsigned char length;
};

// Builds the table and the way back from nl_langinfo(CODESET).
void init_charset();

// True when the locale's character set is UTF-8, or plain ASCII (the C
// locale), which is taken for UTF-8.
bool charset_is_utf8();

// The forms of all 256 bytes, indexed by the byte: control bytes 0-31 and
// 127 as their code page 437 glyphs (0x00 a blank, 0x1B an arrow, ...), so
// no form holds a control byte. Which control bytes act as layout ("\t",
// "\r", "\n") is the console writer's business, not the table's.
const std::array<TerminalForm, 256>& terminal_forms();

// The Unicode character a code page 437 byte stands for: control bytes
// 0-31 and 127 as their glyphs, 0x00 as a blank, as terminal_forms shows them.
char32_t cp437_code_point(unsigned char cp437);

// The UTF-8 form of a character below U+10000 (code page 437 has none
// above): 1 to 3 bytes.
TerminalForm utf8_form(char32_t code_point);

// Decodes one character typed in the locale's character set at the start of
// bytes. Returns its code page 437 byte ('?' when it has none) and sets used
// to the bytes it took; returns -1 when the bytes end inside a character.
int decode_typed_character(const char* bytes, std::size_t available, std::size_t& used);

// Converts locale text (such as a strerror reason) to code page 437 into
// out, zero-terminated, cut to fit. Returns out.
char* locale_text_to_cp437(const char* text, char* out, std::size_t size);
