/*
 * Checks that credits_text is stored with each character raised by CREDITS_OFFSET and that
 * unscramble_credits() restores it in place, so the stored form has to be examined first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "shell/credits.h"

namespace {

constexpr char CREDITS_RESTORED[] = "Scadorin, il promemoria delle scadenze";

TEST(Credits, StoredRaisedAndRestoredOnce) {
  // Nothing else in the unit tests restores the text.
  std::string stored = credits_text;
  // Stops on unequal lengths, as the loop indexes both texts.
  ASSERT_EQ(stored.size(), std::strlen(CREDITS_RESTORED));
  EXPECT_NE(stored, CREDITS_RESTORED);
  for (size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ(static_cast<uint8_t>(stored[i]),
              static_cast<uint8_t>(CREDITS_RESTORED[i] + CREDITS_OFFSET));

  unscramble_credits();
  EXPECT_STREQ(credits_text, CREDITS_RESTORED);
  EXPECT_LE(std::strlen(credits_text), size_t(CREDITS_MAX_LENGTH));
}

}  // namespace
