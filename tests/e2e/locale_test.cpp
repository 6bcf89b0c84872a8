// The locale: under the C and POSIX locales the terminal is taken for UTF-8,
// and the system's reasons in failure messages come in the user's language.

#include <locale.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

// Every prompt is 17 characters; the frame stands on both sides of the field.
constexpr int PROMPT_WIDTH = 17;

// The parameter is the locale name, given to the program in both LC_ALL and LANG.
class PlainLocale : public testing::TestWithParam<const char*> {};

TEST_P(PlainLocale, TypedAccentsAreStoredAndTheFramesDraw) {
  TempDir dir;
  Launch launch = scadorin({}, dir.path());
  launch.environment = {{"LC_ALL", GetParam()}, {"LANG", GetParam()}};
  Session s(launch);
  ASSERT_TRUE(s.wait_for_input());
  const int row = s.cursor().row;
  // The prompt ends in column 17, so the left frame is in column 18, the field starts in column
  // 19, and the right frame follows after DATE_WIDTH more columns.
  EXPECT_EQ(s.cell(row, PROMPT_WIDTH + 1).text, "\u2524") << s.screen_dump();
  EXPECT_EQ(s.cell(row, PROMPT_WIDTH + 2 + DATE_WIDTH).text, "\u251c") << s.screen_dump();
  for (std::string_view line : {"150624", "Caff\u00e8 e t\u00e8", "3"}) {
    s.send(std::string(line) + "\r");
    // Waiting after each line makes sure that the next field is ready before its text is sent.
    ASSERT_TRUE(s.wait_for_input());
  }
  EXPECT_NE(s.screen_text().find(" Il 150624: Caff\u00e8 e t\u00e8 "), std::string::npos)
      << s.screen_dump();
  s.send("S");
  ASSERT_TRUE(s.wait_for_input());
  // The screen shows UTF-8 but the file holds code page 437: the accented letter typed as two
  // bytes is stored as the single byte 0x8A.
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("150624", "Caff\x8A e t\x8A", "3")}));
  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
}

// The parameter is a bare string without a name member, so the test name is made from the string
// itself.
INSTANTIATE_TEST_SUITE_P(Locale, PlainLocale, testing::Values("C", "POSIX"),
                         [](const auto& info) { return std::string(info.param); });

// --- Reasons in Italian ------------------------------------------------------

constexpr char ITALIAN[] = "it_IT.UTF-8";

// The reason as the C library gives it in Italian, in UTF-8.
std::string italian_reason(locale_t italian, int error) { return strerror_l(error, italian); }

// Keeps an Italian locale object to compute the expected reasons with, and skips the tests where
// the system cannot supply them.
class ItalianReasons : public testing::Test {
 protected:
  void SetUp() override {
    italian_ = newlocale(LC_ALL_MASK, ITALIAN, nullptr);
    if (italian_ == nullptr)
      GTEST_SKIP() << ITALIAN << " is not generated (scripts/test generates it)";
    // strerror answers in the test program's own locale. The same text from both means that no
    // translation was found, and the comparisons below would prove nothing about the language.
    if (italian_reason(italian_, EACCES) == std::strerror(EACCES))
      GTEST_SKIP() << "the C library has no Italian texts (Debian package libc-l10n)";
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when the handle may still be null.
    if (italian_ != nullptr) freelocale(italian_);
  }

  Launch in_italian(std::vector<std::string> args, const TempDir& dir) const {
    Launch launch = scadorin(std::move(args), dir.path());
    launch.environment = {{"LC_ALL", ITALIAN}, {"LANG", ITALIAN}};
    return launch;
  }

  locale_t italian_ = nullptr;
};

TEST_F(ItalianReasons, AWriteProtectedMemoFile) {
  TempDir dir;
  dir.open_to_everyone();
  dir.write_file("Memoria.dat", "");
  // These permissions replace the whole mode, leaving the file readable by its owner and by others
  // and writable by nobody.
  std::filesystem::permissions(dir.file("Memoria.dat"), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::others_read);
  Launch launch = in_italian({}, dir);
  // Root is not held back by permission bits, so the write would succeed if the program ran with
  // root's rights.
  launch.unprivileged = true;
  Session s(launch);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
  const std::string expected =
      "Impossibile scrivere in Memoria.Dat : " + italian_reason(italian_, EACCES) + " !";
  EXPECT_NE(s.screen_text().find(expected), std::string::npos) << "no \"" << expected << "\"\n"
                                                               << s.screen_dump();
}

// "Non è una directory": the accent reaches the screen through code page 437,
// also when only the messages are Italian and the C locale's ASCII is taken
// for UTF-8.
TEST_F(ItalianReasons, AMemoDirectoryThatIsAFile) {
  const std::string reason = italian_reason(italian_, ENOTDIR);
  // Without an accent in the reason, this test would not exercise the conversion through code page
  // 437.
  ASSERT_NE(reason.find("\u00e8"), std::string::npos) << reason;
  const std::vector<std::pair<std::string, std::string>> environments[] = {
      {{"LC_ALL", ITALIAN}, {"LANG", ITALIAN}},
      {{"LC_ALL", ""}, {"LANG", "C"}, {"LC_MESSAGES", ITALIAN}},
  };
  for (const auto& environment : environments) {
    // The last variable's name tells the two runs apart: LANG for the first, LC_MESSAGES for the
    // second.
    SCOPED_TRACE(environment.back().first);
    TempDir dir;
    dir.write_file("a_file", "");
    Launch launch = scadorin({"-d"}, dir.path());
    launch.environment = environment;
    // The memo directory is a plain file, so opening a path below it fails with ENOTDIR. It is
    // added to the launch's own copy because each round has a new temporary directory.
    launch.environment.emplace_back("SCADORIN_DIR", dir.file("a_file").string());
    Session s(launch);
    EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();
    const std::string expected = dir.file("a_file").string() + " : " + reason + " !";
    EXPECT_NE(s.screen_text().find(expected), std::string::npos) << "no \"" << expected << "\"\n"
                                                                 << s.screen_dump();
  }
}

}  // namespace
