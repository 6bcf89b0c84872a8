#pragma once
#include <cstdint>

// The local calendar date. Tests link a clock of their own in its place.
void read_local_date(int16_t& day, int16_t& month, int16_t& four_digit_year);
