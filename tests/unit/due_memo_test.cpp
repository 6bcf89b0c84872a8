/*
 * Runs handle_due_memo on made-up memo lines with scripted key presses, and checks both the text
 * that takes the lines' place and what appears on the screen. The helper puts the keys into a pipe
 * that stands in for the keyboard, calls the code once for each line and rebuilds the text from
 * its answers. Output goes through the console sink into one shared string, which the fixture
 * empties before each test. The tests are tables of cases, covering date changes and deletion,
 * input that ends early, and special keys.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "check/due_memo.h"
#include "platform/console_writer.h"
#include "platform/input.h"
#include "store/memo_record.h"
#include "tests/support/memo_records.h"

namespace {

std::string screen;
// Appends, so output that comes in several calls still adds up to one text to search.
void capture(const char* bytes, std::size_t count) { screen.append(bytes, count); }

// handle_due_memo for each line in turn, with the keys typed: what takes
// the lines' place, the line itself where it is kept; each answer into
// answers, if given.
std::string handle(const std::vector<std::string>& lines, const std::string& keys,
                   std::vector<int16_t>* answers = nullptr) {
  // All keys go in before the first read, and the write end is closed, so the reader meets end of
  // input right after the last key instead of waiting. One pipe serves all lines: keys the first
  // memo leaves unread go to the next.
  int pipe_fds[2];
  EXPECT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(write(pipe_fds[1], keys.data(), keys.size()), ssize_t(keys.size()));
  close(pipe_fds[1]);
  set_input_fd(pipe_fds[0]);

  std::string written;
  for (const std::string& line : lines) {
    // The line as read: its text, then its line end, which a move keeps.
    bool ends_line = !line.empty() && line.back() == '\n';
    // The length leaves out the line end: "15\n" is passed as 2 characters with ends_line true.
    MemoLine read = {line.data(), static_cast<int16_t>(line.size() - (ends_line ? 1 : 0)),
                     ends_line, line.find('\0') != std::string::npos};
    char replacement[LINE_BUFFER_SIZE];
    int16_t length = handle_due_memo(read, replacement);
    if (answers != nullptr) answers->push_back(length);
    EXPECT_GE(length, MEMO_UNANSWERED);
    EXPECT_LT(length, LINE_BUFFER_SIZE);
    // Kept and unanswered both put the original line back, so the returned text cannot tell them
    // apart; only answers can. Any other value but MEMO_DELETED is the replacement's length
    // without its line end, which is added again here: "1501" becomes "1501\n".
    if (length == MEMO_KEPT || length == MEMO_UNANSWERED)
      written += line;
    else if (length != MEMO_DELETED)
      written +=
          std::string(replacement, static_cast<std::size_t>(length)) + (ends_line ? "\n" : "");
  }
  close(pipe_fds[0]);
  // The pipe's descriptor is closed by now, so input goes back to descriptor 0.
  set_input_fd(0);
  return written;
}

class DueMemo : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    init_console_writer();
    set_console_sink(capture);
    screen.clear();
  }
  void TearDown() override { set_console_sink(nullptr); }
};

// One memo and its keys, with the text expected in its place; shown need only occur somewhere in
// the captured output.
struct ActionCase {
  const char* name;
  std::string line;
  std::string keys;
  std::string written;
  const char* shown;
};

TEST_F(DueMemo, EachKeyWritesItsRecord) {
  // The line as read: the record and its line end.
  const auto line = [](const char* date) { return memo_record(date, "Bollo auto", "10") + "\n"; };
  // Dates are day, month, year in two digits each. December carries into the year, so 151224
  // becomes 150125, and year 99 wraps to 00. The day is not fitted to the new month: 310124
  // becomes 310224.
  const ActionCase cases[] = {
      {"next year", line("150624"), "A", line("150625"), "Anno prossimo"},
      {"next year, lower case", line("150624"), "a", line("150625"), "Anno prossimo"},
      {"year 99 to 00", line("311299"), "A", line("311200"), "Anno prossimo"},
      {"year 49 to 50", line("010149"), "A", line("010150"), "Anno prossimo"},
      {"blank year to 01", line("0101  "), "A", line("010101"), "Anno prossimo"},
      {"next month", line("150124"), "M", line("150224"), "Mese prossimo"},
      {"next month, the day as written", line("310124"), "M", line("310224"), "Mese prossimo"},
      {"month 09 to 10", line("150924"), "m", line("151024"), "Mese prossimo"},
      {"month 12 to 01 of next year", line("151224"), "M", line("150125"), "Mese prossimo"},
      {"month 13 like 12", line("151399"), "M", line("150100"), "Mese prossimo"},
      {"month 00 to 01", line("150024"), "M", line("150124"), "Mese prossimo"},
      {"month 99 to 01 of next year", line("159924"), "M", line("150125"), "Mese prossimo"},
      {"delete confirmed", line("150624"), "Es", "", "Si"},
      {"delete refused", line("150624"), "eN", line("150624"), "No"},
      {"other keys at the confirmation wait", line("150624"), "Ex\r\033n", line("150624"), "No"},
      {"delete, end of input", line("150624"), "E", line("150624"), "No"},
      {"any other key", line("150624"), "x", line("150624"), "Inalterato"},
      {"Enter", line("150624"), "\r", line("150624"), "Inalterato"},
      {"end of input", line("150624"), "", line("150624"), "Inalterato"},
      {"a short line keeps its line end last", "15\n", "A", "1501\n", "Anno prossimo"},
      {"a five-character date", "15062\n", "M", "15072\n", "Mese prossimo"},
      {"a piece without line end", memo_record("150624", "x", "5") + "ab", "A",
       memo_record("150625", "x", "5") + "ab", "Anno prossimo"},
      {"a NUL in the description is kept",
       memo_record("150624", std::string("Bol\0lo", 6), "10") + "\n", "A",
       memo_record("150625", std::string("Bol\0lo", 6), "10") + "\n", "Anno prossimo"},
  };
  for (const auto& c : cases) {
    // Neighbouring cases expect the same message, such as "Inalterato", so text left from the case
    // before could make this one pass.
    screen.clear();
    EXPECT_EQ(handle({c.line}, c.keys), c.written) << c.name;
    EXPECT_NE(screen.find(c.shown), std::string::npos) << c.name << ": " << screen;
  }
}

TEST_F(DueMemo, AMemoLeftByAKeyIsKeptOneLeftAtTheEndOfInputIsUnanswered) {
  // The check asks no more of the memo file once no answer can come.
  const std::string line = memo_record("150624", "Gas", "5") + "\n";
  struct Case {
    const char* name;
    std::string keys;
    std::vector<int16_t> answers;
  };
  // A refused delete uses up two keys, E and N, yet counts as one answer: the first memo is kept
  // and the other two find the input ended.
  const Case cases[] = {
      {"keys for all", "xx\r", {MEMO_KEPT, MEMO_KEPT, MEMO_KEPT}},
      {"a key, then the end", "x", {MEMO_KEPT, MEMO_UNANSWERED, MEMO_UNANSWERED}},
      {"a refused delete, then the end", "EN", {MEMO_KEPT, MEMO_UNANSWERED, MEMO_UNANSWERED}},
      {"no key", "", {MEMO_UNANSWERED, MEMO_UNANSWERED, MEMO_UNANSWERED}},
  };
  for (const auto& c : cases) {
    std::vector<int16_t> answers;
    EXPECT_EQ(handle({line, line, line}, c.keys, &answers), line + line + line) << c.name;
    EXPECT_EQ(answers, c.answers) << c.name;
  }
}

TEST_F(DueMemo, ASpecialKeyIsOneKeyPressAndAnswersNothingElse) {
  // A special key comes as 0 and a scan code that is a letter's code: Right
  // 77 "M", Delete 83 "S", Insert 82, Page Down 81, F1 59.
  const auto line = [](const char* date) { return memo_record(date, "Affitto", "3") + "\n"; };
  // The two days differ, so the result shows which memo a key acted on.
  const std::string first = line("150624");
  const std::string second = line("200624");
  struct Case {
    const char* name;
    std::string keys;
    std::string written;
  };
  // In "\033[CA", Right leaves the first memo as it is and A moves the second to 200625. Were the
  // scan code 77 read as a key of its own, M would move the second memo to 200724 instead.
  const Case cases[] = {
      {"Right, then no key", "\033[C", first + second},
      {"Right, then A for the second", "\033[CA", first + line("200625")},
      {"Delete at the action prompt", "\033[3~", first + second},
      {"Delete at the confirmation, then end of input", "E\033[3~", first + second},
      {"Delete and Insert at the confirmation, then N", "E\033[3~\033[2~N", first + second},
      {"Page Down and F1 at the confirmation, then S", "e\033[6~\033OPS", second},
  };
  for (const auto& c : cases) {
    screen.clear();
    EXPECT_EQ(handle({first, second}, c.keys), c.written) << c.name;
  }
}

}  // namespace
