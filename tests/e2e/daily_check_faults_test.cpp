// The daily check when things go wrong: breaks and kills at its key
// prompts, files it cannot create, write or replace, a leftover temporary
// file, a second check at the same time, and memos appended meanwhile.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "harness.h"
#include "memo_records.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr const char* TODAY = "2024-06-10";

std::string param_name(const char* name) { return name; }



// Two memos due today (the first two), one far ahead.
const std::string FIRST_DUE = record("150624", "Pagare la bolletta della luce", "5");
const std::string SECOND_DUE = record("010624", "Rinnovare l'abbonamento", "");
const std::string FAR = record("010125", "Dichiarazione dei redditi", "30");
const std::string MEMO = crlf({FIRST_DUE, FAR, SECOND_DUE});
// MEMO once its first memo is deleted.
const std::string WITHOUT_FIRST = crlf({FAR, SECOND_DUE});

Launch daily_check(const TempDir& dir, bool unprivileged = false) {
    Launch launch = scadorin({"-d"}, dir.path(), TODAY);
    launch.unprivileged = unprivileged;
    return launch;
}

// Deletes the first due memo and leaves the second unchanged.
testing::AssertionResult answer_delete_then_keep(Session& s) {
    if (auto waiting = s.wait_for_input(); !waiting) return waiting;
    s.send("E");
    if (auto waiting = s.wait_for_input(); !waiting) return waiting;
    s.send("S");
    if (auto waiting = s.wait_for_input(); !waiting) return waiting;
    s.send("x");
    return testing::AssertionSuccess();
}

// The first row that holds text, or 0.
int row_of(const Session& s, std::string_view text) {
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        if (s.row_text(row).find(text) != std::string::npos) return row;
    }
    return 0;
}

// "\n\t <what and file> : <reason> ! \n" then "\t Memoria.Dat non è stato modificato. \n".
void expect_failure_message(const Session& s, const std::string& message) {
    int row = row_of(s, message);
    ASSERT_NE(row, 0) << "no \"" << message << "\"\n" << s.screen_dump();
    EXPECT_EQ(s.row_text(row - 1), "") << s.screen_dump();
    EXPECT_EQ(s.row_text(row), std::string(9, ' ') + message);
    // A message whose closing blank lands in column 80 wraps there, and its
    // newline then leaves an empty row, as on the console.
    int next = 9 + static_cast<int>(message.size()) + 1 == SCREEN_COLUMNS ? row + 2 : row + 1;
    EXPECT_EQ(s.row_text(next), std::string(9, ' ') + "Memoria.Dat non \u00e8 stato modificato.")
        << s.screen_dump();
}

struct stat status_of(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) ADD_FAILURE() << "no " << path;
    return status;
}

bool same_status(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// --- Breaks and kills at the key prompts ------------------------------------------------

struct BreakCase {
    const char* name;
    bool at_confirmation;  // after "E", at "Elimino ? "; else at the action prompt
    int signal_number;     // SIGINT is typed as Ctrl-C; the others are sent
};

void PrintTo(const BreakCase& c, std::ostream* out) { *out << c.name; }

class Break : public testing::TestWithParam<BreakCase> {};

// The first due memo is deleted first, so the copy already differs.
TEST_P(Break, LeavesTheMemoFileAsItWas) {
    const BreakCase& c = GetParam();
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    Session s(daily_check(dir));
    ASSERT_TRUE(s.wait_for_input());
    s.send("E");
    ASSERT_TRUE(s.wait_for_input());
    s.send("S");
    ASSERT_TRUE(s.wait_for_input());
    if (c.at_confirmation) {
        s.send("e");
        ASSERT_TRUE(s.wait_for_input());
        ASSERT_NE(row_of(s, "Quale ? Elimino ?"), 0) << s.screen_dump();
    }

    if (c.signal_number == SIGINT) {
        s.send(keys::ctrl_c);
    } else {
        s.send_signal(c.signal_number);
    }
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::by_signal(c.signal_number)) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_EQ(s.screen_text().find("Scadenzario"), std::string::npos) << "no footer";
    if (c.signal_number != SIGKILL) {
        EXPECT_TRUE(s.canonical_with_echo()) << "the terminal is given back as it was";
    }
}

INSTANTIATE_TEST_SUITE_P(
    DailyCheck, Break,
    testing::Values(BreakCase{"ctrl_c_at_the_action_prompt", false, SIGINT},
                    BreakCase{"ctrl_c_at_the_confirmation", true, SIGINT},
                    BreakCase{"sigterm_at_the_action_prompt", false, SIGTERM},
                    BreakCase{"sighup_at_the_confirmation", true, SIGHUP},
                    BreakCase{"sigkill_at_the_action_prompt", false, SIGKILL},
                    BreakCase{"sigkill_at_the_confirmation", true, SIGKILL}),
    [](const auto& info) { return param_name(info.param.name); });

// --- Failures of the replacement --------------------------------------------------------

TEST(DailyCheckFailure, ATemporaryFileThatCannotBeCreatedStopsTheRun) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    Session s(daily_check(dir, true));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, "Impossibile creare il file $.$ : Permission denied !");
    EXPECT_EQ(s.output().find("\x1b[2J"), std::string::npos) << "no header";
    EXPECT_EQ(s.screen_text().find("Quale"), std::string::npos) << "no memo was asked for";
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_FALSE(dir.exists("$.$"));
}

TEST(DailyCheckFailure, AFailedWriteLeavesTheMemoFileAndTheTargetAlone) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    fs::create_symlink("/dev/full", dir.file("$.$"));
    const struct stat device = status_of("/dev/full");
    // Should the program change the device's mode, the test puts it back.
    struct ModeGuard {
        mode_t mode;
        ~ModeGuard() { chmod("/dev/full", mode); }
    } guard{device.st_mode & 07777};
    Session s(daily_check(dir));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, "Impossibile scrivere il file $.$ : No space left on device !");
    EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_TRUE(fs::is_symlink(dir.file("$.$")));
    EXPECT_EQ(status_of("/dev/full").st_mode, device.st_mode)
        << "a failed copy must not change the mode of what $.$ points to";
}

// In a sticky directory another user's file cannot be renamed over.
TEST(DailyCheckFailure, AFailedRenameLeavesTheMemoFileAndKeepsTheCopy) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    fs::permissions(dir.file("Memoria.dat"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
    Session s(daily_check(dir, true));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, "Impossibile sostituire Memoria.Dat : Operation not permitted !");
    EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_EQ(status_of(dir.file("Memoria.dat")).st_uid, 0u);
    EXPECT_EQ(dir.read_file("$.$"), WITHOUT_FIRST) << "the finished copy stays";
}

TEST(DailyCheckFailure, AMemoFileThatCannotBeReadIsNotReplaced) {
    TempDir dir;
    fs::create_directory(dir.file("Memoria.dat"));
    Session s(daily_check(dir));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, "Errore di lettura di Memoria.Dat : Is a directory !");
    EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
    EXPECT_TRUE(fs::is_directory(dir.file("Memoria.dat")));
}

// A write-protected memo file keeps its contents, although the directory
// would let a rename replace it.
TEST(DailyCheckFailure, AReadOnlyMemoFileIsNotReplaced) {
    TempDir dir;
    dir.open_to_everyone();
    dir.write_file("Memoria.dat", MEMO);
    fs::permissions(dir.file("Memoria.dat"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const struct stat before = status_of(dir.file("Memoria.dat"));
    Session s(daily_check(dir, true));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(1)) << s.screen_dump();

    expect_failure_message(s, "Impossibile sostituire Memoria.Dat : Permission denied !");
    EXPECT_NE(row_of(s, "Scadenzario controllato da:"), 0) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), before));
    EXPECT_EQ(dir.read_file("$.$"), WITHOUT_FIRST) << "the finished copy stays";
}

TEST(DailyCheckFailure, ATemporaryFileLeftByABrokenRunIsEmptiedFirst) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    dir.write_file("$.$", std::string(5000, '#') + "\r\n" + crlf({record("010101", "Avanzo", "")}));
    Session s(daily_check(dir));
    ASSERT_TRUE(answer_delete_then_keep(s));
    ASSERT_EQ(s.wait_for_exit(), ExitStatus::with_code(0)) << s.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"), WITHOUT_FIRST);
    EXPECT_FALSE(dir.exists("$.$"));
}

// --- Two runs at once -------------------------------------------------------------------

TEST(DailyCheckConcurrency, ASecondCheckTouchesNothingWhileOneRuns) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO);
    Session first(daily_check(dir));
    ASSERT_TRUE(first.wait_for_input());
    const struct stat memo_before = status_of(dir.file("Memoria.dat"));
    const struct stat temp_before = status_of(dir.file("$.$"));

    Session second(daily_check(dir));
    ASSERT_EQ(second.wait_for_exit(), ExitStatus::with_code(1)) << second.screen_dump();
    EXPECT_EQ(second.row_text(1),
              std::string(17, ' ') + "Un altro controllo delle scadenze \u00e8 in corso.")
        << second.screen_dump();
    EXPECT_EQ(second.row_text(2), std::string(9, ' ') + "Memoria.Dat non \u00e8 stato modificato.");
    EXPECT_EQ(second.output().find("\x1b[2J"), std::string::npos) << "no header";
    EXPECT_EQ(dir.read_file("Memoria.dat"), MEMO);
    EXPECT_TRUE(same_status(status_of(dir.file("Memoria.dat")), memo_before));
    EXPECT_TRUE(same_status(status_of(dir.file("$.$")), temp_before));

    // The first run is not disturbed.
    first.send("A");
    ASSERT_TRUE(first.wait_for_input());
    first.send("x");
    ASSERT_EQ(first.wait_for_exit(), ExitStatus::with_code(0)) << first.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"),
              crlf({"150625" + FIRST_DUE.substr(6), FAR, SECOND_DUE}));
}

// A memo confirmed in memo entry while the check waits at its last prompt
// reaches the memo file that the check leaves. Behind a plain end the scan
// reads it itself; behind a 0x1A, which the scan has already seen, only the
// copy made under the lock brings it over.
struct AppendCase {
    const char* name;
    std::string text_end;  // what follows the last record
};

void PrintTo(const AppendCase& c, std::ostream* out) { *out << c.name; }

class AppendDuringCheck : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendDuringCheck, TheEnteredMemoIsKept) {
    TempDir dir;
    dir.write_file("Memoria.dat", MEMO + GetParam().text_end);
    Session check(daily_check(dir));
    ASSERT_TRUE(check.wait_for_input());
    check.send("E");
    ASSERT_TRUE(check.wait_for_input());
    check.send("S");
    ASSERT_TRUE(check.wait_for_input());

    Session entry(scadorin({}, dir.path()));
    ASSERT_TRUE(entry.wait_for_input());
    entry.send("200724\r");
    ASSERT_TRUE(entry.wait_for_input());
    entry.send("Nuovo promemoria\r");
    ASSERT_TRUE(entry.wait_for_input());
    entry.send("3\r");
    ASSERT_TRUE(entry.wait_for_input());
    entry.send("s");
    ASSERT_TRUE(entry.wait_for_input());
    entry.send(keys::enter);
    ASSERT_EQ(entry.wait_for_exit(), ExitStatus::with_code(0)) << entry.screen_dump();
    const std::string entered = crlf({record("200724", "Nuovo promemoria", "3")});
    ASSERT_EQ(dir.read_file("Memoria.dat"), MEMO + entered);

    check.send("M");
    ASSERT_EQ(check.wait_for_exit(), ExitStatus::with_code(0)) << check.screen_dump();
    EXPECT_EQ(dir.read_file("Memoria.dat"),
              crlf({FAR, "010724" + SECOND_DUE.substr(6)}) + entered);
    EXPECT_FALSE(dir.exists("$.$"));
}

INSTANTIATE_TEST_SUITE_P(DailyCheckConcurrency, AppendDuringCheck,
                         testing::Values(AppendCase{"after_the_last_line", ""},
                                         AppendCase{"over_a_closing_0x1A", "\x1a"},
                                         AppendCase{"over_a_0x1A_and_junk", "\x1a junk\r\n"}),
                         [](const auto& info) { return param_name(info.param.name); });

}  // namespace
