// Screenshots for the documentation: the real program runs in the e2e
// harness's 80 x 25 terminal on a small fixture, and the screen, cell by
// cell with its colours, is written as SVG in the VGA text-mode palette.
//
//     screenshot SCADORIN_BINARY OUTPUT_DIRECTORY
//
// writes memo-entry.svg and daily-check.svg. The output depends only on the
// screen, so the same program and fixture give the same bytes.

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

constexpr int CELL_WIDTH = 9;  // the VGA text mode's 720 x 400
constexpr int CELL_HEIGHT = 16;
constexpr int FONT_SIZE = 14;
constexpr int BASELINE = 12;  // from the top of a cell

// Index 0-7 the normal colours, 8-15 the bright ones; 3 is the VGA's brown.
constexpr const char* VGA_PALETTE[16] = {
    "#000000", "#aa0000", "#00aa00", "#aa5500", "#0000aa", "#aa00aa", "#00aaaa", "#aaaaaa",
    "#555555", "#ff5555", "#55ff55", "#ffff55", "#5555ff", "#ff55ff", "#55ffff", "#ffffff",
};
constexpr int DEFAULT_FOREGROUND = 7;
constexpr int DEFAULT_BACKGROUND = 0;

// On 15 June 2024 the first three are due: 5 days past, 5 and 16 days ahead.
std::string fixture_memos() {
  return with_dos_line_ends({memo_record("100624", "Bollo auto", "15"),
                             memo_record("200624", "Dichiarazione dei redditi", "10"),
                             memo_record("010724", "Rinnovo assicurazione auto", "30"),
                             memo_record("251224", "Cena di Natale, caff\x8A e panettone", "10")});
}

// Bold turns a colour bright, as on the DOS console; the background stays.
const char* foreground_colour(const e2e::Cell& cell) {
  int index = cell.foreground >= 0 && cell.foreground < 16 ? cell.foreground : DEFAULT_FOREGROUND;
  if (cell.bold && index < 8) index += 8;
  return VGA_PALETTE[index];
}

const char* background_colour(const e2e::Cell& cell) {
  int index = cell.background >= 0 && cell.background < 16 ? cell.background : DEFAULT_BACKGROUND;
  return VGA_PALETTE[index];
}

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Background rects and text are each merged into runs of one colour along a
// row.
std::string render_svg(const e2e::Session& session, std::string_view title) {
  constexpr int width = e2e::SCREEN_COLUMNS * CELL_WIDTH;
  constexpr int height = e2e::SCREEN_ROWS * CELL_HEIGHT;
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\">\n";
  std::string escaped_title;
  append_escaped(escaped_title, title);
  svg << "<title>" << escaped_title << "</title>\n";
  svg << "<rect width=\"" << width << "\" height=\"" << height << "\" fill=\""
      << VGA_PALETTE[DEFAULT_BACKGROUND] << "\"/>\n";

  for (int row = 1; row <= e2e::SCREEN_ROWS; ++row) {
    int y = (row - 1) * CELL_HEIGHT;
    for (int column = 1; column <= e2e::SCREEN_COLUMNS;) {
      std::string colour = background_colour(session.cell(row, column));
      int end = column + 1;
      while (end <= e2e::SCREEN_COLUMNS && background_colour(session.cell(row, end)) == colour)
        ++end;
      if (colour != VGA_PALETTE[DEFAULT_BACKGROUND])
        svg << "<rect x=\"" << (column - 1) * CELL_WIDTH << "\" y=\"" << y << "\" width=\""
            << (end - column) * CELL_WIDTH << "\" height=\"" << CELL_HEIGHT << "\" fill=\""
            << colour << "\"/>\n";
      column = end;
    }
  }

  svg << "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Consolas, monospace\" "
         "font-size=\""
      << FONT_SIZE << "\">\n";
  for (int row = 1; row <= e2e::SCREEN_ROWS; ++row) {
    std::string line;
    for (int column = 1; column <= e2e::SCREEN_COLUMNS;) {
      e2e::Cell first = session.cell(row, column);
      if (first.text == " ") {
        ++column;
        continue;
      }
      // A group per run of a colour, blanks left out, and a text per
      // cell: every character sits in its own cell, whatever the
      // font's advance, in every renderer.
      std::string colour = foreground_colour(first);
      line += "<g fill=\"" + colour + "\">";
      int end = column;
      for (; end <= e2e::SCREEN_COLUMNS; ++end) {
        e2e::Cell cell = session.cell(row, end);
        if (cell.text == " ") continue;
        if (foreground_colour(cell) != colour) break;
        line += "<text x=\"" + std::to_string((end - 1) * CELL_WIDTH) + "\">";
        append_escaped(line, cell.text);
        line += "</text>";
      }
      line += "</g>";
      column = end;
    }
    if (!line.empty())
      svg << "<g transform=\"translate(0 " << (row - 1) * CELL_HEIGHT + BASELINE << ")\">" << line
          << "</g>\n";
  }
  svg << "</g>\n";

  // The cursor, as the VGA draws it: a bar under the cell, in its colour.
  e2e::Position at = session.cursor();
  if (at.row >= 1 && at.row <= e2e::SCREEN_ROWS && at.column >= 1 &&
      at.column <= e2e::SCREEN_COLUMNS) {
    svg << "<rect x=\"" << (at.column - 1) * CELL_WIDTH << "\" y=\"" << at.row * CELL_HEIGHT - 3
        << "\" width=\"" << CELL_WIDTH << "\" height=\"2\" fill=\""
        << foreground_colour(session.cell(at.row, at.column)) << "\"/>\n";
  }
  svg << "</svg>\n";
  return svg.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

void require(const testing::AssertionResult& result, std::string_view what) {
  if (!result) throw std::runtime_error(std::string(what) + ": " + result.message());
}

e2e::Launch launch_of(const std::string& binary, std::vector<std::string> args,
                      const e2e::TempDir& dir, std::optional<std::string> fake_date) {
  e2e::Launch launch = e2e::scadorin(std::move(args), dir.path(), std::move(fake_date));
  launch.program = std::filesystem::absolute(binary).string();  // the run changes directory
  return launch;
}

// Memo entry with four memos, waiting at the first date prompt.
void memo_entry_screen(const std::string& binary, const std::string& out_dir) {
  e2e::TempDir dir;
  dir.write_file("Memoria.dat", fixture_memos());
  e2e::Session session(launch_of(binary, {}, dir, std::nullopt));
  require(session.wait_for_text("GGMMAA"), "memo entry");
  require(session.wait_for_input(), "memo entry's date prompt");
  write_file(out_dir + "/memo-entry.svg", render_svg(session, "Scadorin: memo entry"));
}

// A daily check on 15 June 2024: the first due memo moved a year ahead, the
// second a month, the third waiting at the action prompt.
void daily_check_screen(const std::string& binary, const std::string& out_dir) {
  e2e::TempDir dir;
  dir.write_file("Memoria.dat", fixture_memos());
  e2e::Session session(launch_of(binary, {"-d"}, dir, "2024-06-15"));
  for (std::string_view key : {"a", "m"}) {
    require(session.wait_for_input(), "action prompt");
    session.send(key);
  }
  require(session.wait_for_text("Rinnovo"), "third due memo");
  require(session.wait_for_input(), "third action prompt");
  write_file(out_dir + "/daily-check.svg", render_svg(session, "Scadorin: daily check"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: screenshot SCADORIN_BINARY OUTPUT_DIRECTORY\n";
    return 2;
  }
  try {
    memo_entry_screen(argv[1], argv[2]);
    daily_check_screen(argv[1], argv[2]);
  } catch (const std::exception& error) {
    std::cerr << "screenshot: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
