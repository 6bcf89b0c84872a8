// Day numbers of arbitrary date texts, and the number helpers on arbitrary
// texts, checked against plain models.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "shell/text_helpers.h"
#include "store/day_numbers.h"
#include "store/memo_record.h"

namespace {

// The smallest and largest day numbers that a record's date field can give:
// "000050" and "999949".
constexpr int16_t LOWEST_RECORD_DAY = -10980;
constexpr int16_t HIGHEST_RECORD_DAY = 28273;

// Takes the next count bytes of the input, zeros once it is used up.
struct Input {
  const uint8_t* data;
  std::size_t size;
  std::size_t used = 0;

  std::string take(std::size_t count) {
    std::string bytes;
    for (; count > 0 && used < size; --count) bytes += static_cast<char>(data[used++]);
    return bytes;
  }
};

// The leading digits modulo 2^16, as digits_value reads them.
int16_t model_digits(const char* text) {
  unsigned value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = (value * 10 + static_cast<unsigned>(*text - '0')) & 0xFFFF;
  return static_cast<int16_t>(value);
}

int16_t model_decimal(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  unsigned value = static_cast<uint16_t>(model_digits(text));
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<int16_t>(value);
}

void check_date_text(const std::string& bytes) {
  char date_text[DATE_WIDTH + 1] = {};
  std::memcpy(date_text, bytes.data(), bytes.size() < DATE_WIDTH ? bytes.size() : DATE_WIDTH);
  int16_t day_number = record_day_number(date_text, static_cast<int16_t>(std::strlen(date_text)));
  fuzz::check(day_number >= LOWEST_RECORD_DAY && day_number <= HIGHEST_RECORD_DAY,
              "record day number out of range");
}

void check_helpers(const std::string& text) {
  const char* zero_terminated = text.c_str();

  fuzz::check(digits_value(zero_terminated) == model_digits(zero_terminated),
              "digits_value differs from its model");
  fuzz::check(decimal_value(zero_terminated) == model_decimal(zero_terminated),
              "decimal_value differs from its model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input{data, size};
  check_date_text(input.take(DATE_WIDTH));
  check_helpers(input.take(size));
  return 0;
}
