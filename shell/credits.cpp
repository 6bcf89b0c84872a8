#include "shell/credits.h"

// The credits line with every byte raised by CREDITS_OFFSET (0x2B); the
// terminator is stored plain. tests/unit/credits_test.cpp holds the text it
// restores to.
char credits_text[CREDITS_MAX_LENGTH + 1] =
    "\x7e\x8e\x8c\x8f\x9a\x9d\x94\x99\x57\x4b\x94\x97\x4b\x9b\x9d\x9a\x98\x90\x98"
    "\x9a\x9d\x94\x8c\x4b\x8f\x90\x97\x97\x90\x4b\x9e\x8e\x8c\x8f\x90\x99\xa5\x90";

void unscramble_credits() {
  int16_t i = 0;
  // The length is measured again before every byte, so a byte that becomes
  // zero ends the text there.
  for (;;) {
    int16_t length = 0;
    while (credits_text[length] != '\0') ++length;
    if (i >= length) break;
    credits_text[i] = static_cast<char>(
        static_cast<uint8_t>(static_cast<uint8_t>(credits_text[i]) - CREDITS_OFFSET));
    ++i;
  }
  credits_text[i] = '\0';
}
