// A line as shown: every NUL byte a blank, the rest as read, the line end kept.

#include <gtest/gtest.h>

#include <string>

#include "shell/text_helpers.h"
#include "store/memo_record.h"

namespace {

TEST(ShownLine, EveryNulByteIsABlank) {
  const std::pair<std::string, std::string> cases[] = {
      {"150624Bollo\n", "150624Bollo\n"},
      {std::string("150624Gas\0luce\n", 15), "150624Gas luce\n"},
      {std::string("150624Gas\0luce\0acqua\n", 21), "150624Gas luce acqua\n"},
      {std::string(2, '\0') + "0624Tari" + std::string(2, '\0') + "\n", "  0624Tari  \n"},
      {std::string("\0", 1), " "},
      {std::string("1506\0\0\0", 7), "1506   "},
      {"", ""},
  };
  for (const auto& [line, shown] : cases) {
    char buffer[LINE_BUFFER_SIZE];
    shown_line(buffer, line.data(), static_cast<int16_t>(line.size()));
    EXPECT_EQ(std::string(buffer), shown) << testing::PrintToString(line);
  }
}

}  // namespace
