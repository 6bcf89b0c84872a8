// Day numbers of arbitrary date texts, and the text helpers on arbitrary
// texts with arbitrary 16-bit arguments, checked against plain models.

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
  int16_t take_int16() {
    std::string bytes = take(2);
    bytes.resize(2, '\0');
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1])
                                                                     << 8);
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
  int16_t day_number = record_day_number(date_text);
  fuzz::check(day_number >= LOWEST_RECORD_DAY && day_number <= HIGHEST_RECORD_DAY,
              "record day number out of range");
  // The helpers it uses keep their areas; its own result must not depend on them.
  mid_part("99", 1, 2);
  left_part("99", 2);
  fuzz::check(record_day_number(date_text) == day_number, "record day number not repeatable");
}

void check_helpers(const std::string& text, int16_t start, int16_t count) {
  const char* zero_terminated = text.c_str();
  std::size_t length = std::strlen(zero_terminated);

  // mid_part: count characters from start (below 1 counts as 1), as far as
  // the text and the result area reach.
  std::size_t from = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
  std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (wanted > MID_AREA_SIZE - 1) wanted = MID_AREA_SIZE - 1;
  std::string expected =
      from <= length ? std::string(zero_terminated + from, length - from).substr(0, wanted) : "";
  fuzz::check(expected == mid_part(zero_terminated, start, count),
              "mid_part differs from its model");

  wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
  if (wanted > LEFT_AREA_SIZE - 1) wanted = LEFT_AREA_SIZE - 1;
  fuzz::check(
      std::string(zero_terminated, length).substr(0, wanted) == left_part(zero_terminated, count),
      "left_part differs from its model");

  fuzz::check(digits_value(zero_terminated) == model_digits(zero_terminated),
              "digits_value differs from its model");
  fuzz::check(decimal_value(zero_terminated) == model_decimal(zero_terminated),
              "decimal_value differs from its model");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input input{data, size};
  check_date_text(input.take(DATE_WIDTH));
  int16_t start = input.take_int16();
  int16_t count = input.take_int16();
  // Longer than the helpers' result areas, so that their limits are reached.
  check_helpers(input.take(size), start, count);
  return 0;
}
