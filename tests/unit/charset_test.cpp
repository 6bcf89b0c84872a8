// Code page 437 to the locale's character set and back.

#include "platform/charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

namespace {

// A single-byte locale, for the tables iconv builds; the test command
// generates it (Debian's it_IT).
constexpr char LATIN1_LOCALE[] = "it_IT.ISO-8859-1";

// Tries the locale through newlocale, which leaves the process's current locale as it is, so a
// test can ask at any point without disturbing the tables in use.
bool have_locale(const char* name) {
  locale_t locale = newlocale(LC_CTYPE_MASK, name, nullptr);
  if (locale == nullptr) return false;
  freelocale(locale);
  return true;
}

// The form is copied into a string by its own length, so the result does not change when use later
// builds the tables for another locale.
std::string shown(unsigned char cp437) {
  const TerminalForm& form = terminal_forms()[cp437];
  return std::string(form.bytes, form.length);
}

class CharsetTest : public ::testing::Test {
 protected:
  // The locale and the tables are shared by the whole process. Setting them both before and after
  // each test keeps a Latin-1 test, even one that fails or skips, from affecting the next.
  void SetUp() override { use("C.UTF-8"); }
  void TearDown() override { use("C.UTF-8"); }

  // The locale must be set before init_charset, which builds the tables for it. A failed assertion
  // returns from this helper only, so the calling test goes on with the earlier tables.
  static void use(const char* locale) {
    ASSERT_NE(setlocale(LC_CTYPE, locale), nullptr) << locale;
    init_charset();
  }
};

TEST_F(CharsetTest, BytesShowInTheLocalesCharacterSet) {
  struct Case {
    unsigned char cp437;
    const char* utf8;
    const char* latin1;
  };
  const Case cases[] = {
      {0xC4, "\u2500", "?"}, {0x8A, "\u00E8", "\xE8"}, {0xB4, "\u2524", "?"},
      {0xC3, "\u251C", "?"}, {0xE1, "\u00DF", "\xDF"}, {0xFF, "\u00A0", "\xA0"},
      {0xE0, "\u03B1", "?"}, {'A', "A", "A"},          {'~', "~", "~"},
  };
  const bool latin1 = have_locale(LATIN1_LOCALE);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cp437));
    // The C locale's plain ASCII is taken for UTF-8.
    for (const char* locale : {"C.UTF-8", "C"}) {
      use(locale);
      EXPECT_EQ(shown(c.cp437), c.utf8) << locale;
    }
    if (!latin1) continue;
    use(LATIN1_LOCALE);
    EXPECT_EQ(shown(c.cp437), c.latin1);
  }
  // The skip comes last so that the UTF-8 checks above run even on a machine without the Latin-1
  // locale.
  if (!latin1) GTEST_SKIP() << LATIN1_LOCALE << " not generated: the iconv tables not checked";
}

TEST_F(CharsetTest, ControlBytesHaveVisibleGlyphs) {
  struct Case {
    unsigned char cp437;
    const char* glyph;
  };
  // Sent raw, 0x1B would begin an escape sequence and 0x0A would move the cursor, so these bytes
  // must appear as their code page 437 pictures.
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x09, "\u25CB"}, {0x0A, "\u25D9"},
      {0x0D, "\u266A"}, {0x1B, "\u2190"}, {0x1F, "\u25BC"}, {0x7F, "\u2302"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.cp437));
    EXPECT_EQ(shown(c.cp437), c.glyph);
  }
  // No control byte at all leaves the tables, whatever the locale.
  for (const char* locale : {"C.UTF-8", "C", LATIN1_LOCALE}) {
    if (!have_locale(locale)) continue;
    use(locale);
    for (int byte = 0; byte < 256; ++byte) {
      const TerminalForm& form = terminal_forms()[static_cast<unsigned char>(byte)];
      for (unsigned i = 0; i < form.length; ++i) {
        auto out = static_cast<unsigned char>(form.bytes[i]);
        EXPECT_TRUE(out >= 0x20 && out != 0x7F) << locale << " " << byte;
      }
    }
  }
  if (!have_locale(LATIN1_LOCALE)) GTEST_SKIP() << LATIN1_LOCALE << " not generated";
  use(LATIN1_LOCALE);
  // Latin-1 has no arrow, so the escape byte falls back to "?", whereas the blank for 0x00 exists
  // in every set.
  EXPECT_EQ(shown(0x1B), "?");
  EXPECT_EQ(shown(0x00), " ");
}

TEST_F(CharsetTest, EveryByteAboveAsciiComesBackFromItsUtf8Form) {
  // The round trip also needs each form to be distinct: 0xFF shows as a no-break space, not a
  // plain one, and so does not come back as 0x20. Control bytes, which show as pictures, are left
  // out.
  for (int byte = 0x20; byte < 256; ++byte) {
    if (byte == 0x7F) continue;
    const TerminalForm& form = terminal_forms()[static_cast<unsigned char>(byte)];
    std::size_t used = 0;
    EXPECT_EQ(decode_typed_character(form.bytes, form.length, used), byte);
    EXPECT_EQ(used, form.length);
  }
}

TEST_F(CharsetTest, DecodesTypedUtf8) {
  struct Case {
    std::string typed;
    int cp437;
    std::size_t used;
  };
  // The count says where the next character starts. After "\xe2\x94(" two bytes are used up and
  // "(" is still to be read. A sequence that is merely incomplete gives -1 and uses nothing, so
  // the caller can add bytes and try again.
  const Case cases[] = {
      {"e", 'e', 1},
      {"\n", '\n', 1},
      {"\xc3\xa8x", 0x8A, 2},
      {"\xe2\x82\xac", '?', 3},      // the euro sign: no code page 437 form
      {"\xf0\x9f\x98\x80", '?', 4},  // outside the basic plane
      {"\xff", '?', 1},
      {"\x80", '?', 1},
      {"\xc3(", '?', 1},  // broken: the next byte is kept
      {"\xe2\x94(", '?', 2},
      {"\xc0\xa8", '?', 1},      // overlong
      {"\xed\xa0\x80", '?', 1},  // a surrogate
      {"\xc3", -1, 0},           // cut off: wait for more
      {"\xe2\x94", -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.typed));
    // No case expects 99, so a call that fails to set the count is caught.
    std::size_t used = 99;
    EXPECT_EQ(decode_typed_character(c.typed.data(), c.typed.size(), used), c.cp437);
    EXPECT_EQ(used, c.used);
  }
}

TEST_F(CharsetTest, TheCLocaleTakesTypedUtf8) {
  use("C");
  EXPECT_TRUE(charset_is_utf8());
  std::size_t used = 0;
  // Output in the C locale is UTF-8, so input has to match: the two bytes of è are one character
  // here too.
  EXPECT_EQ(decode_typed_character("\xc3\xa8", 2, used), 0x8A);
  EXPECT_EQ(used, 2u);
}

TEST_F(CharsetTest, SingleByteLocaleTakesSingleBytes) {
  if (!have_locale(LATIN1_LOCALE)) GTEST_SKIP() << LATIN1_LOCALE << " not generated";
  use(LATIN1_LOCALE);
  EXPECT_FALSE(charset_is_utf8());
  std::size_t used = 0;
  EXPECT_EQ(decode_typed_character("\xe8", 1, used), 0x8A);
  EXPECT_EQ(used, 1u);
  // The bytes that make è in UTF-8 are two separate Latin-1 characters, so only the first is read
  // and the second waits for the next call.
  EXPECT_EQ(decode_typed_character("\xc3\xa8", 2, used), '?');  // no code page 437 form
  EXPECT_EQ(used, 1u);
  EXPECT_EQ(decode_typed_character("z", 1, used), 'z');
}

// Bytes below 0x80 are the same in the locale's set and in code page 437:
// a "?" typed is no byte that shows as "?" (0xFE has no Latin-1 form).
TEST_F(CharsetTest, SingleByteLocaleReadsAsciiAsItself) {
  if (!have_locale(LATIN1_LOCALE)) GTEST_SKIP() << LATIN1_LOCALE << " not generated";
  use(LATIN1_LOCALE);
  // Control bytes are included: a typed line feed must stay 10, although byte 0x0A is shown as a
  // picture.
  for (int byte = 1; byte < 0x80; ++byte) {
    const char typed = static_cast<char>(byte);
    std::size_t used = 0;
    EXPECT_EQ(decode_typed_character(&typed, 1, used), byte) << byte;
  }
}

TEST_F(CharsetTest, ACharacterStoredAsAQuestionMarkIsNamed) {
  struct Case {
    const char* typed;
    bool as_typed;
    const char* name;
  };
  // With as_typed a character is named by itself, otherwise by its code point. Bytes that form no
  // character are given in hexadecimal either way.
  const Case cases[] = {
      {"\u65e5", true, "\u65e5"}, {"\u65e5", false, "U+65E5"},     {"\u20ac", false, "U+20AC"},
      {"\u009b", true, "U+009B"},  // a C1 control is never sent as it is
      {"\xff", true, "0xFF"},     {"\xe6\x97", true, "0xE6 0x97"},
  };
  for (const Case& c : cases) {
    char names[32] = "";
    name_typed_character(c.typed, std::strlen(c.typed), c.as_typed, false, names, sizeof names);
    EXPECT_STREQ(names, c.name) << c.typed;
  }
  // With the fourth argument true, names are added to what the buffer holds, so it must start
  // empty. Two names and a space take 13 characters; a third would need 21 with the ending null,
  // so it is dropped whole, not cut.
  char names[16] = "";
  for (const char* typed : {"\u65e5", "\u672c", "\u20ac"})
    name_typed_character(typed, std::strlen(typed), false, true, names, sizeof names);
  EXPECT_STREQ(names, "U+65E5 U+672C") << "one that does not fit is left out";

  std::size_t used = 0;
  // A "?" result alone does not mean a loss: the euro sign was replaced, but a typed "?" is simply
  // itself.
  EXPECT_TRUE(is_replaced_character("\u20ac", 3, decode_typed_character("\u20ac", 3, used)));
  EXPECT_FALSE(is_replaced_character("?", 1, decode_typed_character("?", 1, used)));
  EXPECT_FALSE(is_replaced_character("\u00e8", 2, decode_typed_character("\u00e8", 2, used)));
}

TEST_F(CharsetTest, LocaleTextNamesWhatItReplaced) {
  char out[64];
  char replaced[64];
  // Three question marks come out, but only two stand for lost characters. The last was in the
  // text already and must not be named.
  EXPECT_STREQ(
      locale_text_to_cp437("Citt\u00e0 \u65e5\u672c?", out, sizeof out, replaced, sizeof replaced),
      "Citt\x85 ???");
  EXPECT_STREQ(replaced, "\u65e5\u672c") << "typed together, named together";
  // Names are separated where the text between them was kept, and a stray byte in hexadecimal
  // stands apart even from a direct neighbour.
  locale_text_to_cp437("5\u20ac a Gy\u0151r \xff\u20ac", out, sizeof out, replaced,
                       sizeof replaced);
  EXPECT_STREQ(replaced, "\u20ac \u0151 0xFF \u20ac");
  EXPECT_STREQ(locale_text_to_cp437("Citt\u00e0?", out, sizeof out, replaced, sizeof replaced),
               "Citt\x85?");
  // The buffer still held the names of the call before, so a text without losses has to empty it.
  EXPECT_STREQ(replaced, "");
}

TEST_F(CharsetTest, LocaleTextBecomesCodePage437) {
  char out[16];
  // The text has 15 characters and, with its ending null, exactly fills the 16 bytes.
  EXPECT_STREQ(locale_text_to_cp437("Permesso negato", out, sizeof out), "Permesso negato");
  EXPECT_STREQ(locale_text_to_cp437("\xc3\xa8 \xe2\x82\xac", out, sizeof out), "\x8a ?");
  // A size of 6 leaves room for five characters and the null.
  EXPECT_STREQ(locale_text_to_cp437("abcdefghijklmnopqrstuvwxyz", out, 6), "abcde");
  // Here the text is complete, so a cut-off character becomes "?", where decode_typed_character
  // would ask for more bytes.
  EXPECT_STREQ(locale_text_to_cp437("ab\xc3", out, sizeof out), "ab?");
}

}  // namespace
