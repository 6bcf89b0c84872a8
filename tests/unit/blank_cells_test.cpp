// The console writer on a terminal leaves out blanks that land on cells
// already blank: each script below is drawn twice through libvterm, with
// and without that, and the screens (characters, attributes, colours and
// cursor) must be the same wherever the program would wait.

#include <gtest/gtest.h>
#include <vterm.h>

#include <clocale>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "platform/console_writer.h"

namespace {

// Some scripts are measured against this size: 75 letters and ten blanks run past column 80, and
// ROWS - 1 line feeds bring the cursor to the bottom row.
constexpr int ROWS = 25;
constexpr int COLUMNS = 80;

// What the writer has passed to capture since the last wait. The sink is a plain function with no
// context argument, so this buffer is shared, and draw empties it before each script.
std::string drawn;
void capture(const char* bytes, std::size_t count) { drawn.append(bytes, count); }

// Every cell and the cursor, as one comparable text.
std::string snapshot(VTerm* terminal) {
  VTermScreen* screen = vterm_obtain_screen(terminal);
  std::string text;
  for (int row = 0; row < ROWS; ++row) {
    for (int column = 0; column < COLUMNS; ++column) {
      VTermScreenCell cell{};
      vterm_screen_get_cell(screen, VTermPos{row, column}, &cell);
      // libvterm gives 0 for an erased cell and a space for a blank that was written. They look
      // the same, so they are made equal here; otherwise each skipped blank would count as a
      // difference.
      uint32_t character = cell.chars[0] == 0 ? ' ' : cell.chars[0];
      text +=
          std::to_string(character) + (cell.attrs.bold ? "b" : "") + (cell.attrs.blink ? "k" : "");
      // Default colours add nothing to the text. Others are read as palette indexes, so scripts
      // must keep to indexed colours: an RGB colour uses another member of the union.
      if (!VTERM_COLOR_IS_DEFAULT_FG(&cell.fg)) text += "f" + std::to_string(cell.fg.indexed.idx);
      if (!VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) text += "g" + std::to_string(cell.bg.indexed.idx);
      text += ' ';
    }
    text += '\n';
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(terminal), &cursor);
  return text + "cursor " + std::to_string(cursor.row) + ";" + std::to_string(cursor.col);
}

struct Drawing {
  std::vector<std::string> screens;  // at each wait
  std::size_t bytes = 0;
};

using Script = std::function<void(const std::function<void()>& wait)>;

// Runs one script against a fresh terminal. The bytes go from the writer through capture into
// drawn, and each wait feeds them to libvterm and takes a snapshot, so a wait sees what a user
// would see at that moment.
Drawing draw(const Script& script, bool skip_blanks) {
  set_console_sink(capture, {.buffered = true, .skip_blanks = skip_blanks});
  init_console_writer();
  drawn.clear();
  VTerm* terminal = vterm_new(ROWS, COLUMNS);
  vterm_set_utf8(terminal, 1);
  vterm_screen_reset(vterm_obtain_screen(terminal), 1);
  Drawing drawing;
  auto wait = [&] {
    // The sink is buffered, so text may still be held in the writer. Without the flush the
    // snapshot would miss it.
    flush_console();
    vterm_input_write(terminal, drawn.data(), drawn.size());
    drawing.bytes += drawn.size();
    // The terminal keeps its state between waits, so only new bytes may be fed to it the next
    // time.
    drawn.clear();
    drawing.screens.push_back(snapshot(terminal));
  };
  script(wait);
  // The end of a script counts as a wait too, so a script that never calls wait still gives one
  // screen to compare.
  wait();
  vterm_free(terminal);
  set_console_sink(nullptr);
  return drawing;
}

// The listing's head and rows, as memo entry draws them, scrolling the
// screen.
void listing(const std::function<void()>& wait) {
  clear_screen();
  move_cursor(3, 1);
  set_attribute(ATTR_BOLD);
  write_console_text("\t\t      %s \n", "Credits");
  set_attribute(ATTR_RESET);
  write_console_text("\n\t\t    Le tue scadenze, ogni giorno al login \n\n");
  set_attribute(ATTR_GREEN);
  write_console_text("\n\t Usa:        Scadorin     per inserire nuovi promemoria \n\n\n");
  set_attribute(ATTR_RESET);
  write_console_text("\t Promemoria presenti: \n\n");
  // Each description is padded to 35 characters, leaving 30 trailing blanks for i = 0 and one for
  // i = 29. At the wait in the 21st row, 31 line feeds have been written, so the 25-row screen has
  // already scrolled.
  for (int i = 0; i < 40; ++i) {
    std::string description = "Memo " + std::string(static_cast<std::size_t>(i % 30), 'x');
    description.resize(35, ' ');
    write_console_text(" Il %s\t%s\t\t (-%s giorni) \n", "11/07/30", description.c_str(), "  5");
    if (i == 20) wait();
  }
  write_console_text(" Data   GGMMAA : ");
}

struct BlankCase {
  const char* name;
  Script script;
  bool shorter;  // blanks are left out; otherwise every byte is as before
};

TEST(BlankCells, AreLeftOutOnlyWhereTheScreenStaysTheSame) {
  // draw sets the terminal to read UTF-8, so the program's locale has to be a UTF-8 one as well.
  ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  const BlankCase cases[] = {
      {"the listing", listing, true},
      {"blanks then a wait: the cursor stands after them",
       [](auto& wait) {
         clear_screen();
         write_console_text("ab          ");
         wait();
         write_console_text("cd      \n      e");
       },
       true},
      {"blanks before an attribute, then a bold letter",
       [](auto&) {
         clear_screen();
         write_console_text("a         ");
         set_attribute(ATTR_BOLD);
         write_console_text("b      c");
         set_attribute(ATTR_RESET);
         write_console_text("       d");
       },
       true},
      {"blanks over a row drawn on, after a carriage return",
       [](auto&) {
         // The field is 30 blanks wide: the first ten rub out the letters and have to be sent,
         // while the other 20 fall on blank cells.
         clear_screen();
         write_console_text("abcdefghij\r%30sZ", "");
       },
       true},
      {"blanks that wrap after column 80",
       [](auto&) {
         // Five of the ten blanks fill columns 76 to 80 and five start the next row, so z must
         // land in its column 6 even when the blanks are skipped across the wrap.
         clear_screen();
         write_console_text("%s          z\t\tq", std::string(75, 'x').c_str());
       },
       true},
      {"blanks in bold and under a background",
       [](auto&) {
         // A blank written in bold or on yellow marks its cell in the snapshot, so these must be
         // sent. The saving comes from the plain blanks before b and c.
         clear_screen();
         set_attribute(ATTR_BOLD);
         write_console_text("          a\n");
         set_attribute(ATTR_RESET);
         set_attribute(ATTR_YELLOW_BG);
         write_console_text("          \n");
         set_attribute(ATTR_RESET);
         write_console_text("          b\n          c");
       },
       true},
      {"a line feed under a background scrolls a coloured row in",
       [](auto&) {
         clear_screen();
         // This leaves the cursor on the last row, so the next line feed scrolls. The row it
         // brings in takes the yellow background, and the blanks before b are needed to cover it;
         // those before c fall on a plain row.
         write_console_text("%s", std::string(ROWS - 1, '\n').c_str());
         set_attribute(ATTR_YELLOW_BG);
         write_console_text("\n");
         set_attribute(ATTR_RESET);
         write_console_text("          b\n          c");
       },
       true},
      {"an erase with a colour in force",
       [](auto&) {
         // An erase can fill the screen with the colour in force, so the writer may not count
         // these cells as plain blanks, and every byte is expected.
         set_attribute(ATTR_BOLD);
         set_attribute(ATTR_YELLOW);
         clear_screen();
         set_attribute(ATTR_RESET);
         write_console_text("          a\n          b");
       },
       false},
      {"the cursor placed after the screen was drawn on",
       [](auto&) {
         clear_screen();
         write_console_text("%s\n%s", std::string(70, 'x').c_str(), std::string(70, 'y').c_str());
         // Both moves go back onto rows full of letters, where each of the ten blanks rubs one
         // out.
         move_cursor(1, 1);
         write_console_text("          a");
         move_cursor(2, 5);
         write_console_text("          b");
       },
       false},
      {"something else wrote on the screen",
       [](auto&) {
         clear_screen();
         // The screen really is blank here, so the snapshots could not tell whether blanks were
         // skipped. Only the equal byte count shows that this call ends the skipping.
         note_screen_changed();
         write_console_text("          a\n          b");
       },
       false},
      {"a stop and a resume",
       [](auto&) {
         clear_screen();
         // While a program is stopped, the shell can write on the same screen, so cells known to
         // be blank before the stop are no longer known to be so.
         suspend_console_from_signal();
         resume_console_from_signal();
         write_console_text("          a\n          b");
       },
       false},
  };
  for (const BlankCase& c : cases) {
    SCOPED_TRACE(c.name);
    Drawing every_blank = draw(c.script, false);
    Drawing skipping = draw(c.script, true);
    // An assertion, because the loop below uses one index for both lists.
    ASSERT_EQ(skipping.screens.size(), every_blank.screens.size());
    for (std::size_t i = 0; i < skipping.screens.size(); ++i)
      EXPECT_EQ(skipping.screens[i], every_blank.screens[i]) << "at wait " << i;
    // Equal screens alone would also pass with a writer that never skips anything, so the byte
    // counts check that blanks are left out where expected and nowhere else.
    if (c.shorter)
      EXPECT_LT(skipping.bytes, every_blank.bytes);
    else
      EXPECT_EQ(skipping.bytes, every_blank.bytes);
  }
}

}  // namespace
