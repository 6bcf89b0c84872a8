#include "shell/credits.h"

// The credits line with every byte raised by CREDITS_OFFSET (0x2B); the
// terminator is stored plain.
char credits_text[CREDITS_MAX_LENGTH + 1] =
    "\x7e\x8e\x8c\x8f\x9a\x9d\x94\x99\x57\x4b\x94\x97\x4b\x9b\x9d\x9a\x98\x90\x98"
    "\x9a\x9d\x94\x8c\x4b\x8f\x90\x97\x97\x90\x4b\x9e\x8e\x8c\x8f\x90\x99\xa5\x90";

void unscramble_credits() {
  // A byte that becomes zero ends the text as it is printed.
  for (char* at = credits_text; *at != '\0'; ++at)
    *at = static_cast<char>(static_cast<uint8_t>(*at) - CREDITS_OFFSET);
}
