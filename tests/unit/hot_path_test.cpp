// The per-line paths of the daily check and the listing, checked against
// plain byte-by-byte models over every small case: the character tables,
// the line reader's word scan and a new file written in several writeback
// steps.

#include <gtest/gtest.h>

#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/charset.h"
#include "platform/text_file.h"

#include "scratch_directory.h"

namespace {

// What iconv's own code page 437 module makes of one byte in codeset, or
// "?" when the byte has no form there.
std::string iconv_form(const char* codeset, unsigned char byte) {
  iconv_t converter = iconv_open(codeset, "CP437");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1)) << codeset;
  char input = static_cast<char>(byte);
  char output[16];
  char* in = &input;
  char* out = output;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof output;
  std::size_t done = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  if (done == static_cast<std::size_t>(-1)) return "?";
  return std::string(output, static_cast<std::size_t>(out - output));
}

TEST(HotPath, CharacterTablesAgreeWithIconvsCodePage437) {
  const struct {
    const char* locale;
    const char* codeset;
  } sets[] = {{"C.UTF-8", "UTF-8"}, {"C", "UTF-8"}, {"it_IT.ISO-8859-1", "ISO-8859-1"}};
  for (const auto& set : sets) {
    // The single-byte locale is there when the test command generated it.
    if (std::setlocale(LC_CTYPE, set.locale) == nullptr) continue;
    init_charset();
    for (unsigned byte = 0x20; byte < 0x100; ++byte) {
      if (byte == 0x7F) continue;  // shown as its glyph, not converted
      auto b = static_cast<unsigned char>(byte);
      const TerminalForm& form = terminal_forms()[b];
      ASSERT_EQ(std::string(form.bytes, form.length), iconv_form(set.codeset, b))
          << set.locale << " byte " << byte;
    }
  }
  std::setlocale(LC_CTYPE, "C.UTF-8");
  init_charset();
}

using HotPathFiles = ScratchDirectoryTest;

// The lines of a DOS text as a byte loop reads them into 47-byte buffers.
std::vector<std::string> model_lines(const std::string& disk) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < disk.size(); ++i) {
    char c = disk[i];
    if (c == '\x1a') break;
    if (c == '\r' && i + 1 < disk.size() && disk[i + 1] == '\n') continue;
    line += c;
    if (c == '\n' || line.size() == 46) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The lines read_text_line gives of a file, into 47-byte buffers.
std::vector<std::string> read_lines(const char* name) {
  std::vector<std::string> lines;
  TextStream stream;
  EXPECT_TRUE(stream.open_file(name, 'r'));
  char buffer[47];
  int16_t count;
  while ((count = stream.read_line(buffer, sizeof buffer)) > 0)
    lines.emplace_back(buffer, static_cast<std::size_t>(count));
  stream.close_file();
  return lines;
}

TEST_F(HotPathFiles, LineReaderFindsEachLineEndWhereverAControlByteStands) {
  // A tab, a NUL, a lone CR, a 0x1A, an LF and a CR LF at every offset of
  // the first words of a line, with text of its own behind each.
  const std::string controls[] = {"\t", std::string(1, '\0'), "\r", "\x1a", "\n", "\r\n"};
  for (const std::string& control : controls) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string disk = std::string(at, 'a') + control + "bcdefghijklmnopq\r\n" +
                         std::string(50, 'r') + "\r\nend";
      SCOPED_TRACE(::testing::PrintToString(control) + " at " + std::to_string(at));
      write_file("in.dat", disk);
      EXPECT_EQ(read_lines("in.dat"), model_lines(disk));
    }
  }
}

// A line of the daily check's usual shape (44 bytes, CR LF) is taken where
// it lies, and may be passed over; every other shape beside it, before it
// or after it is read as before. The lines given, and those passed over by
// skip_usual_lines when it passes over every usual line starting with "s",
// against the byte-loop model of the same file.
TEST_F(HotPathFiles, LinesOfTheUsualShapeAreReadAsEveryOtherLine) {
  constexpr std::size_t USUAL = 44;
  const auto text = [](char first, std::size_t length) {
    return first + std::string(length - 1, 'a');
  };
  struct Shape {
    const char* name;
    std::string bytes;
    bool passed_over;  // by a skip that takes every usual line starting with "s"
  };
  const auto with = [&](std::size_t at, const std::string& control) {
    std::string line = text('s', USUAL);
    return line.replace(at, control.size(), control) + "\r\n";
  };
  const Shape shapes[] = {
      {"usual, passed over", text('s', USUAL) + "\r\n", true},
      {"usual, kept", text('k', USUAL) + "\r\n", false},
      {"44 and LF", text('s', USUAL) + "\n", false},
      {"43 and CR LF", text('s', USUAL - 1) + "\r\n", false},
      {"45 and CR LF", text('s', USUAL + 1) + "\r\n", false},
      {"an LF inside", with(20, "\n"), false},
      {"an LF first", with(1, "\n"), false},
      {"an LF last", with(USUAL - 1, "\n"), false},
      {"a CR LF inside", with(30, "\r\n"), false},
      {"a lone CR inside", with(7, "\r"), false},
      {"a tab", with(USUAL - 2, "\t"), false},
      {"a NUL", with(40, std::string(1, '\0')), false},
      {"a 0x1A", with(12, "\x1a"), false},
      {"an empty line", "\r\n", false},
  };
  const std::string ends[] = {"", text('s', USUAL), text('k', USUAL) + "\r", "\x1a",
                              "\x1a" + text('s', USUAL) + "\r\n"};
  for (const Shape& first : shapes) {
    for (const Shape& second : shapes) {
      for (const std::string& end : ends) {
        const std::string disk = first.bytes + second.bytes + first.bytes + end;
        SCOPED_TRACE(std::string(first.name) + ", " + second.name + ", then " +
                     ::testing::PrintToString(end));
        write_file("in.dat", disk);
        std::vector<std::string> model = model_lines(disk);
        for (bool skipping : {false, true}) {
          TextStream stream;
          ASSERT_TRUE(stream.open_file("in.dat", 'r'));
          std::vector<std::string> lines;
          for (;;) {
            if (skipping)
              stream.skip_usual_lines(USUAL, [](const char* line) { return *line == 's'; });
            std::size_t length;
            bool holds_nul;
            if (const char* line = stream.next_line_in_place(46, length, holds_nul, USUAL)) {
              lines.emplace_back(std::string(line, length) + "\n");
              EXPECT_EQ(holds_nul, lines.back().find('\0') != std::string::npos);
              continue;
            }
            char buffer[47];
            int16_t count = stream.read_line(buffer, sizeof buffer);
            if (count == 0) break;
            lines.emplace_back(buffer, static_cast<std::size_t>(count));
          }
          stream.close_file();
          std::vector<std::string> expected = model;
          if (skipping) {
            // The usual lines starting with "s" that lie in the read buffer,
            // after the first line (read into the empty buffer), before 0x1A.
            std::vector<std::string> kept;
            std::size_t at = 0;
            for (const std::string& line : model) {
              bool usual = at > 0 && line.size() == USUAL + 1 &&
                           disk.compare(at + USUAL, 2, "\r\n") == 0 && line[0] == 's' &&
                           line.find_first_of(std::string("\0\t\r\x1a", 4)) == std::string::npos;
              if (!usual) kept.push_back(line);
              at += line.size() +
                    (line.back() == '\n' && disk.compare(at + line.size() - 1, 2, "\r\n") == 0 ? 1
                                                                                               : 0);
            }
            expected = kept;
          }
          EXPECT_EQ(lines, expected) << (skipping ? "passing over" : "reading");
        }
      }
    }
  }
}

TEST_F(HotPathFiles, FileOfManyBuffersIsWrittenAndReadBackLineForLine) {
  // About 3.5 MB of records: several writeback steps and a last one cut
  // short; buffer ends fall inside lines and between CR and LF. Every
  // fourth line without its newline.
  std::string expected;
  TextStream out;
  ASSERT_TRUE(out.open_file("$.$", 'w'));
  for (int i = 0; i < 80000; ++i) {
    std::string line = std::to_string(100000 + i) + std::string(35 + i % 3, 'a' + i % 26) +
                       (i % 4 == 3 ? "  7" : "  7\n");
    ASSERT_TRUE(out.write_text(line.data(), line.size()));
    if (line.back() == '\n') line.insert(line.size() - 1, "\r");
    expected += line;
  }
  EXPECT_TRUE(out.sync());
  EXPECT_TRUE(out.close_file());
  EXPECT_TRUE(read_file("$.$") == expected);
  EXPECT_EQ(std::filesystem::file_size("$.$"), expected.size());

  // Read back in 47-byte lines: the cut-short ones run into the next.
  ASSERT_TRUE(read_lines("$.$") == model_lines(expected));
}

TEST_F(HotPathFiles, FlushHandsTheTextToTheFileOrReportsTheFailure) {
  TextStream out;
  ASSERT_TRUE(out.open_file("$.$", 'w'));
  ASSERT_TRUE(out.write_text("ab\ncd", 5));
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(read_file("$.$"), "ab\r\ncd");  // before any sync or close
  EXPECT_TRUE(out.close_file());

  // The failure a full disk gives shows at the flush, before anything else.
  TextStream full;
  ASSERT_TRUE(full.open_file("/dev/full", 'w'));
  ASSERT_TRUE(full.write_text("ab\n", 3));
  errno = 0;
  EXPECT_FALSE(full.flush());
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(full.failed());
  EXPECT_FALSE(full.close_file());

  TextStream reading;
  ASSERT_TRUE(reading.open_file("$.$", 'r'));
  EXPECT_FALSE(reading.flush());
  reading.close_file();
}

}  // namespace
