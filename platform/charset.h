#pragma once
// Code page 437 and the terminal's character set (the locale's), both ways,
// by a table built once.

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

// The forms of all 256 bytes, indexed by the byte. No form holds a control
// byte: which bytes act as layout is the console writer's business.
const std::array<TerminalForm, 256>& terminal_forms();

// The Unicode character a code page 437 byte stands for: control bytes 0-31
// and 127 as their glyphs (0x00 a blank, 0x1B an arrow, ...).
char32_t cp437_code_point(unsigned char cp437);

// The UTF-8 form of a character below U+10000 (code page 437 has none
// above): 1 to 3 bytes.
TerminalForm utf8_form(char32_t code_point);

// Decodes one character typed in the locale's character set at the start of
// bytes. Returns its code page 437 byte ('?' when it has none) and sets used
// to the bytes it took; returns -1 when the bytes end inside a character.
int decode_typed_character(const char* bytes, std::size_t available, std::size_t& used);

// Whether the character decode_typed_character took from bytes (used of
// them) and gave as cp437 was replaced by '?': one code page 437 has no
// byte for, or bytes that are no character.
bool is_replaced_character(const char* bytes, std::size_t used, int cp437);

// Appends to names (zero-terminated, size bytes; a name that does not fit
// is left out) the name of the typed character at bytes, used bytes long:
// as typed, in the locale's set, when as_typed and it is printable;
// otherwise as its Unicode number ("U+65E5"), or each byte as "0xC3" when
// the bytes are no character. A name that is not as typed is plain ASCII,
// so it is code page 437 text too. Names are parted by a blank, but one as
// typed right after another as typed, when joined (it was typed right after
// it), makes one word with it: "日本".
void name_typed_character(const char* bytes, std::size_t used, bool as_typed, bool joined,
                          char* names, std::size_t size);

// Converts locale text (such as a strerror reason) to code page 437 into
// out, zero-terminated, cut to fit. Returns out. With replaced, the
// characters stored as '?' are named there as typed (name_typed_character).
char* locale_text_to_cp437(const char* text, char* out, std::size_t size, char* replaced = nullptr,
                           std::size_t replaced_size = 0);
