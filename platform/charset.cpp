// Code page 437 and the locale's character set, both ways, by table: the
// console writer and the key and line readers only look up what init builds.

#include "platform/charset.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <strings.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>

namespace {

// The code page 437 glyphs of the control bytes 0x00-0x1F; 0x00 shows blank.
constexpr std::array<char32_t, 32> CONTROL_GLYPHS = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t DELETE_GLYPH = U'\u2302';

// The characters of code page 437's bytes 0x80-0xFF; 0x20-0x7E are ASCII.
// Kept here so that no conversion module has to be loaded at start-up.
constexpr std::array<char32_t, 128> HIGH_HALF = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

constexpr TerminalForm UNKNOWN_FORM = {{'?', 0, 0, 0}, 1};

std::array<TerminalForm, 256> form_table;
// Single-byte codesets: locale byte -> code page 437 byte.
std::array<unsigned char, 256> reverse_bytes;
bool locale_is_utf8 = false;
bool initialized = false;

// One character through iconv from UCS-4; "?" when it has no form that fits.
TerminalForm iconv_form(iconv_t descriptor, char32_t code_point) {
  char input[4] = {
      static_cast<char>(code_point & 0xFF), static_cast<char>((code_point >> 8) & 0xFF),
      static_cast<char>((code_point >> 16) & 0xFF), static_cast<char>((code_point >> 24) & 0xFF)};
  char output[16];
  char* in = input;
  char* out = output;
  std::size_t in_left = sizeof input;
  std::size_t out_left = sizeof output;
  iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
  if (iconv(descriptor, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1) ||
      in_left != 0 ||
      // Stateful codesets may need a closing shift sequence.
      iconv(descriptor, nullptr, nullptr, &out, &out_left) == static_cast<std::size_t>(-1)) {
    return UNKNOWN_FORM;
  }
  std::size_t produced = static_cast<std::size_t>(out - output);
  if (produced == 0 || produced > sizeof(TerminalForm::bytes)) return UNKNOWN_FORM;
  TerminalForm form{};
  std::memcpy(form.bytes, output, produced);
  form.length = static_cast<unsigned char>(produced);
  return form;
}

// Plain ASCII is what the C and POSIX locales name, not what a terminal of
// today speaks: it is read as UTF-8, as many tools do, so typed accents
// survive and the frames draw.
bool reads_as_utf8(const char* codeset) {
  for (const char* name : {"UTF-8", "UTF8", "ANSI_X3.4-1968", "ASCII", "US-ASCII"})
    if (strcasecmp(codeset, name) == 0) return true;
  return false;
}

// UTF-8: the byte of code page 437 that shows code_point, or '?'.
unsigned char cp437_of_code_point(char32_t code_point) {
  if (code_point < 0x80) return static_cast<unsigned char>(code_point);
  for (unsigned byte = 0x80; byte < 256; ++byte)
    if (HIGH_HALF[byte - 0x80] == code_point) return static_cast<unsigned char>(byte);
  return '?';
}

// One UTF-8 sequence: its code point, or -1 for an invalid start (used is
// then the bytes to skip), or -2 when the bytes end inside it.
long decode_utf8(const unsigned char* bytes, std::size_t available, std::size_t& used) {
  unsigned char lead = bytes[0];
  used = 1;
  if (lead < 0x80) return lead;
  std::size_t length;
  char32_t code_point;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= available) return -2;
    unsigned char next = bytes[i];
    if (next < low || next > high) {
      used = i;
      return -1;
    }
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  used = length;
  return static_cast<long>(code_point);
}

}  // namespace

char32_t cp437_code_point(unsigned char byte) {
  if (byte < 0x20) return CONTROL_GLYPHS[byte];
  if (byte == 0x7F) return DELETE_GLYPH;
  if (byte < 0x80) return byte;
  return HIGH_HALF[byte - 0x80];
}

void init_charset() {
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr || *codeset == '\0') codeset = "ANSI_X3.4-1968";
  locale_is_utf8 = reads_as_utf8(codeset);
  // The C library's own texts (strerror) come in the same set, translated
  // ones too, so locale_text_to_cp437 reads them as it reads typed text.
  bind_textdomain_codeset("libc", locale_is_utf8 ? "UTF-8" : codeset);

  // UTF-8 is written here, any other set asked of iconv from UCS-4; without
  // iconv, ASCII still shows as itself. 0x00 is a blank in every set.
  auto no_iconv = reinterpret_cast<iconv_t>(-1);
  iconv_t from_ucs4 = locale_is_utf8 ? no_iconv : iconv_open(codeset, "UCS-4LE");
  for (unsigned byte = 0; byte < 256; ++byte) {
    char32_t code_point = cp437_code_point(static_cast<unsigned char>(byte));
    TerminalForm form = locale_is_utf8 || code_point < 0x7F ? utf8_form(code_point) : UNKNOWN_FORM;
    if (from_ucs4 != no_iconv && byte != 0) form = iconv_form(from_ucs4, code_point);
    form_table[byte] = form;
    reverse_bytes[byte] = byte < 0x80 ? static_cast<unsigned char>(byte) : '?';
  }
  if (from_ucs4 != no_iconv) iconv_close(from_ucs4);
  // A single-byte set reads its bytes back to the code page 437 bytes they show.
  for (unsigned byte = 0x80; byte < 256; ++byte) {
    const TerminalForm& form = form_table[byte];
    auto locale_byte = static_cast<unsigned char>(form.bytes[0]);
    if (form.length == 1 && locale_byte >= 0x80) {
      reverse_bytes[locale_byte] = static_cast<unsigned char>(byte);
    }
  }
  initialized = true;
}

const std::array<TerminalForm, 256>& terminal_forms() {
  if (!initialized) init_charset();
  return form_table;
}

int decode_typed_character(const char* bytes, std::size_t available, std::size_t& used) {
  if (!initialized) init_charset();
  used = 0;
  if (available == 0) return -1;
  const auto* input = reinterpret_cast<const unsigned char*>(bytes);
  if (!locale_is_utf8) {
    used = 1;
    return reverse_bytes[input[0]];
  }
  long code_point = decode_utf8(input, available, used);
  if (code_point == -2) {
    used = 0;
    return -1;
  }
  if (code_point < 0) return '?';
  return cp437_of_code_point(static_cast<char32_t>(code_point));
}

bool is_replaced_character(const char* bytes, std::size_t used, int cp437) {
  return cp437 == '?' && !(used == 1 && bytes[0] == '?');
}

void name_typed_character(const char* bytes, std::size_t used, bool as_typed, bool joined,
                          char* names, std::size_t size) {
  if (!initialized) init_charset();
  // glibc's wide characters are Unicode numbers, in every locale.
  std::mbstate_t state{};
  wchar_t wide = 0;
  bool known = std::mbrtowc(&wide, bytes, used, &state) == used;
  long code_point = known ? static_cast<long>(wide) : -1;
  // The C locale's bytes are read as UTF-8 here, not by the C library.
  std::size_t decoded = 0;
  if (!known && locale_is_utf8) {
    code_point = decode_utf8(reinterpret_cast<const unsigned char*>(bytes), used, decoded);
    if (decoded != used) code_point = -1;
  }
  char name[64];
  std::size_t length = 0;
  bool typed = as_typed && known && std::iswprint(static_cast<wint_t>(wide)) && used < sizeof name;
  if (typed) {
    std::memcpy(name, bytes, used);
    length = used;
  } else if (code_point >= 0) {
    length = static_cast<std::size_t>(std::snprintf(name, sizeof name, "U+%04lX", code_point));
  } else {
    for (std::size_t i = 0; i < used && length + 5 < sizeof name; ++i) {
      length += static_cast<std::size_t>(std::snprintf(name + length, sizeof name - length,
                                                       "%s0x%02X", i > 0 ? " " : "",
                                                       static_cast<unsigned char>(bytes[i])));
    }
  }
  std::size_t filled = std::strlen(names);
  // A name as typed ends in a byte above ASCII, as no ASCII is replaced;
  // the other names end in a hex digit.
  bool after_typed = filled > 0 && static_cast<unsigned char>(names[filled - 1]) >= 0x80;
  std::size_t gap = filled > 0 && !(joined && typed && after_typed) ? 1 : 0;
  if (filled + gap + length + 1 > size) return;
  if (gap > 0) names[filled++] = ' ';
  std::memcpy(names + filled, name, length);
  names[filled + length] = '\0';
}

char* locale_text_to_cp437(const char* text, char* out, std::size_t size, char* replaced,
                           std::size_t replaced_size) {
  if (replaced != nullptr && replaced_size > 0) replaced[0] = '\0';
  if (size == 0) return out;
  std::size_t length = std::strlen(text);
  std::size_t written = 0;
  std::size_t position = 0;
  bool after_replaced = false;
  while (position < length && written + 1 < size) {
    std::size_t used = 0;
    int cp437 = decode_typed_character(text + position, length - position, used);
    if (cp437 < 0) {
      out[written++] = '?';  // the text ends inside a character
      if (replaced != nullptr)
        name_typed_character(text + position, length - position, true, after_replaced, replaced,
                             replaced_size);
      break;
    }
    bool is_replaced = is_replaced_character(text + position, used, cp437);
    if (replaced != nullptr && is_replaced)
      name_typed_character(text + position, used, true, after_replaced, replaced, replaced_size);
    after_replaced = is_replaced;
    out[written++] = static_cast<char>(cp437);
    position += used;
  }
  out[written] = '\0';
  return out;
}

bool charset_is_utf8() {
  if (!initialized) init_charset();
  return locale_is_utf8;
}

TerminalForm utf8_form(char32_t code_point) {
  if (code_point < 0x80) return {{static_cast<char>(code_point), 0, 0, 0}, 1};
  if (code_point < 0x800) {
    return {{static_cast<char>(0xC0 | (code_point >> 6)),
             static_cast<char>(0x80 | (code_point & 0x3F)), 0, 0},
            2};
  }
  return {{static_cast<char>(0xE0 | (code_point >> 12)),
           static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)),
           static_cast<char>(0x80 | (code_point & 0x3F)), 0},
          3};
}
