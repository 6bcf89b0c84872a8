#pragma once
// The credits line, kept raised by CREDITS_OFFSET until start-up restores it.

#include <cstdint>

constexpr uint8_t CREDITS_OFFSET = 0x2B;
constexpr int CREDITS_MAX_LENGTH = 42;

extern char credits_text[CREDITS_MAX_LENGTH + 1];

// Lowers every byte of credits_text by CREDITS_OFFSET, in place.
void unscramble_credits();
