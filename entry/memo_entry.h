#pragma once
// Memo entry: the welcome screen, the listing and the entry loop.

#include <cstdint>

void run_memo_entry();

// Prints every memo of the memo file, or says that it is missing.
void list_memos();

// Reads new memos until an empty date, appending each confirmed one.
void enter_new_memos();

// A framed field of width cells (1-79) on a yellow background that reads
// one typed line into text (width + 1 bytes) and justifies it: 'L'/'l'
// left, 'R'/'r' right. Returns the characters stored, before justification.
int16_t input_field(char* text, int16_t width, char justification);

void pad_left_justified(char* text, int16_t width);
void pad_right_justified(char* text, int16_t width);
