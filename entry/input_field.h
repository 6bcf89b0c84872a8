#pragma once
// The framed input field of memo entry.

#include <cstdint>

// A framed field of width cells (1-79) on a yellow background that reads
// one typed line into text (width + 1 bytes) and justifies it: 'L'/'l'
// left, 'R'/'r' right. Returns the characters stored, before justification.
int16_t input_field(char* text, int16_t width, char justification);
