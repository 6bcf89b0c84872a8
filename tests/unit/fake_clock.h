#pragma once
#include <cstdint>

// Fixes the date that read_local_date returns to the code under test
// (15 June 2024 until a test sets another).
void set_fake_date(int16_t day, int16_t month, int16_t year);
