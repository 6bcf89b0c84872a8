// Memo entry driven by a script of lines and keys, from a pipe or pasted on
// the terminal in one go: each field takes its line, the confirmation takes
// the key written after the last line, and the memo reaches Memoria.dat as
// if it had been typed.

#include <string>

#include "harness.h"
#include "tests/support/memo_records.h"

namespace {

using namespace e2e;

constexpr char ONE_MEMO_SCRIPT[] = "010727\nProva\n15\nS";

// The memo of ONE_MEMO_SCRIPT as the file holds it.
std::string one_memo_file() {
  std::string file = with_dos_line_ends({memo_record("010727", "Prova", "15")});
  EXPECT_EQ(file.size(), static_cast<size_t>(RECORD_WIDTH) + 2);
  return file;
}

TEST(InputScript, APipedScriptStoresItsMemo) {
  TempDir dir;
  Launch launch = scadorin({}, dir.path());
  launch.stdin_source = Stdin::pipe;
  launch.stdin_bytes = ONE_MEMO_SCRIPT;
  CapturedRun run = run_without_terminal(launch);

  ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_NE(run.output.find(std::string(25, ' ') + "Confermi ? Si"), std::string::npos)
      << run.output;
  EXPECT_EQ(dir.read_file("Memoria.dat"), one_memo_file());
}

TEST(InputScript, LinesAndTheAnswerPastedAtTheDatePromptStoreTheMemo) {
  TempDir dir;
  Session s(scadorin({}, dir.path()));
  ASSERT_TRUE(s.wait_for_input());
  s.send("010727\rProva\r15\rS");
  ASSERT_TRUE(s.wait_for_text("Confermi ? Si"));
  ASSERT_TRUE(s.wait_for_input());
  EXPECT_EQ(s.row_text(s.cursor().row).rfind(" Data   GGMMAA : ", 0), 0u) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), one_memo_file());

  s.send(keys::enter);
  EXPECT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
  EXPECT_EQ(dir.read_file("Memoria.dat"), one_memo_file());
}

// The answer key is followed at once by the next memo's date line.
TEST(InputScript, AScriptOfTwoMemosStoresOnlyTheConfirmedOne) {
  TempDir dir;
  Launch launch = scadorin({}, dir.path());
  launch.stdin_source = Stdin::pipe;
  launch.stdin_bytes = "010727\nPrima\n15\nN020827\nSeconda\n3\nS";
  Session s(launch);
  ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();

  std::string shown;
  for (const std::string& row : s.scrollback()) shown += row + "\n";
  shown += s.screen_text();
  const size_t refused = shown.find("Confermi ? No");
  ASSERT_NE(refused, std::string::npos) << shown;
  EXPECT_NE(shown.find("Confermi ? Si", refused), std::string::npos) << shown;
  EXPECT_EQ(dir.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("020827", "Seconda", "3")}));
}

}  // namespace
