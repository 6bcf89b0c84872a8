// Arbitrary bytes as a memo file, read line by line as the memo readers do
// and written back: the copy must be the file as a DOS text file, and every
// piece must be what the line reader promises.

#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/text_file.h"
#include "store/memo_record.h"
#include "tests/support/memo_records.h"

namespace {

constexpr char INPUT_NAME[] = "input.txt";
constexpr char OUTPUT_NAME[] = "output.txt";

// An input whose first byte is 0xF0 or more puts the rest of it near the end
// of the reader's first block, behind records, so that line ends and
// 0x1A meet the block boundary. The low four bits move it byte by byte.
constexpr uint8_t NEAR_BOUNDARY = 0xF0;
constexpr std::size_t BLOCK = TextStream::BUFFER_SIZE;

std::string file_for(const uint8_t* data, std::size_t size) {
  if (size == 0 || data[0] < NEAR_BOUNDARY)
    return std::string(reinterpret_cast<const char*>(data), size);
  static const std::string record =
      with_dos_line_ends({memo_record("150624", "Filler record before the text", "12")});
  std::size_t filler = BLOCK - 8 + (data[0] & 0x0F);
  std::string bytes;
  bytes.reserve(filler + size);
  while (bytes.size() < filler) bytes += record;
  bytes.resize(filler);
  bytes.append(reinterpret_cast<const char*>(data) + 1, size - 1);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_scratch_directory();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string file = file_for(data, size);
  fuzz::write_whole_file(INPUT_NAME, reinterpret_cast<const uint8_t*>(file.data()), file.size());

  TextStream input;
  TextStream output;
  fuzz::check(input.open_file(INPUT_NAME, 'r'), "open for reading");
  fuzz::check(output.open_file(OUTPUT_NAME, 'w'), "open for writing");

  char line[LINE_BUFFER_SIZE + 1];
  bool short_piece_seen = false;
  int16_t length;
  for (;;) {
    std::memset(line, 0x55, sizeof line);
    length = input.read_line(line, LINE_BUFFER_SIZE);
    if (length == 0) break;
    fuzz::check(length > 0 && length <= LINE_BUFFER_SIZE - 1, "piece length out of range");
    fuzz::check(line[length] == '\0', "piece not terminated");
    fuzz::check(line[LINE_BUFFER_SIZE] == 0x55, "reader wrote past its buffer");
    fuzz::check(std::memchr(line, '\x1A', static_cast<std::size_t>(length)) == nullptr,
                "0x1A delivered");
    fuzz::check(std::memchr(line, '\n', static_cast<std::size_t>(length - 1)) == nullptr,
                "newline inside a piece");
    // A piece that is neither full nor a whole line can only be the last.
    fuzz::check(!short_piece_seen, "piece after an unfinished short piece");
    if (line[length - 1] != '\n' && length < LINE_BUFFER_SIZE - 1) short_piece_seen = true;
    fuzz::check(output.write_text(line, static_cast<std::size_t>(length)), "write_text failed");
  }
  fuzz::check(line[0] == '\0', "end of file without an empty text");
  fuzz::check(input.read_line(line, LINE_BUFFER_SIZE) == 0, "reading went on after the end");
  fuzz::check(!input.failed(), "reading failed");
  fuzz::check(output.close_file(), "closing the copy failed");
  input.close_file();

  std::string expected =
      fuzz::dos_text_as_rewritten(reinterpret_cast<const uint8_t*>(file.data()), file.size());
  if (fuzz::read_whole_file(OUTPUT_NAME) != expected)
    fuzz::fail("the copy differs from the DOS text of the input");
  return 0;
}
