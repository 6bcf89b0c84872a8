// `scadorin --add GGMMAA "descrizione" [GGG]`: a memo from a script, stored
// as memo entry stores it, and refused, touching nothing, when an argument
// is not one.

#include <locale.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/memo_records.h"

extern char** environ;

namespace {

using namespace e2e;

Launch add(const TempDir& dir, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "--add");
  return scadorin(std::move(arguments), dir.path());
}

TEST(MemoAdd, StoresTheRecordAsMemoEntryDoesAndSaysNothing) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string record;
  } cases[] = {
      {"a notice", {"010727", "Prova", "15"}, memo_record("010727", "Prova", "15")},
      {"no notice", {"010727", "Prova"}, memo_record("010727", "Prova", "")},
      {"an empty notice", {"010727", "Prova", ""}, memo_record("010727", "Prova", "")},
      {"a negative notice",
       {"290224", "Bisestile", "-99"},
       memo_record("290224", "Bisestile", "-99")},
      {"a notice of three digits", {"311249", "Fine", "999"}, memo_record("311249", "Fine", "999")},
      // Typed text: UTF-8 read as code page 437, one character each.
      {"accents",
       {"150626", "Caff\u00e8 da Jos\u00e9", "7"},
       memo_record("150626", "Caff\x8A da Jos\x82", "7")},
      {"35 characters",
       {"010727", std::string(35, 'x'), "1"},
       memo_record("010727", std::string(35, 'x'), "1")},
      {"an empty description", {"010727", "", "1"}, memo_record("010727", "", "1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", with_dos_line_ends({memo_record("010125", "Prima", "1")}));
    CapturedRun run = run_without_terminal(add(dir, c.arguments));
    EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(dir.read_file("Memoria.dat"),
              with_dos_line_ends({memo_record("010125", "Prima", "1"), c.record}));
  }
}

// A DOS file ends its text at 0x1A; what another program appended after
// it is kept, and the new memo goes in before the 0x1A, where it is read.
// 0x1A bytes alone at the end are cut. Failing (a file-size limit), the
// append leaves every byte as it was.
TEST(MemoAdd, NoByteAfterAnEndOfTextIsLost) {
  const std::string first = with_dos_line_ends({memo_record("010125", "Prima", "1")});
  const std::string echoed = "010126Aggiunto da echo                      3\n";
  const std::string added = with_dos_line_ends({memo_record("010127", "Prova", "")});
  const struct {
    const char* name;
    std::string before;
    std::string after;
  } cases[] = {
      {"a record echoed after the 0x1A", first + "\x1a" + echoed, first + added + "\x1a" + echoed},
      {"0x1A bytes alone", first + "\x1a\x1a", first + added},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", c.before);
    {
      rlimit previous{};
      getrlimit(RLIMIT_FSIZE, &previous);
      // Room for part of the record only.
      rlimit limit{c.before.size() + 10, previous.rlim_max};
      setrlimit(RLIMIT_FSIZE, &limit);
      CapturedRun run = run_without_terminal(add(dir, {"010127", "Prova"}));
      setrlimit(RLIMIT_FSIZE, &previous);
      EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
      EXPECT_NE(run.output.find("File too large"), std::string::npos) << run.output;
      EXPECT_TRUE(dir.read_file("Memoria.dat") == c.before) << "bytes lost to a failed append";
      EXPECT_FALSE(dir.exists("$.$"));
    }
    CapturedRun run = run_without_terminal(add(dir, {"010127", "Prova"}));
    EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    EXPECT_TRUE(dir.read_file("Memoria.dat") == c.after)
        << testing::PrintToString(dir.read_file("Memoria.dat"));
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

// What code page 437 cannot hold is stored as "?", as memo entry stores it,
// and one line names it as it was typed; a typed "?" is no replacement.
TEST(MemoAdd, CharactersStoredAsQuestionMarksAreNamed) {
  const struct {
    const char* name;
    const char* locale;
    std::string description;
    std::string stored;
    std::string named;  // empty: nothing said
  } cases[] = {
      {"cjk", "C.UTF-8", "Citt\u00e0 \u65e5\u672c", "Citt\x85 ??", "\u65e5\u672c"},
      {"euro sign", "C.UTF-8", "Costa 5\u20ac", "Costa 5?", "\u20ac"},
      {"a typed question mark", "C.UTF-8", "Chi? Perch\u00e9?", "Chi? Perch\x82?", ""},
      {"no character", "C.UTF-8", "ab\xff", "ab?", "0xFF"},
      // A single-byte locale names it in its own byte.
      {"latin1 currency sign", "it_IT.ISO-8859-1", "Caff\xe8 \xa4", "Caff\x8A ?", "\xa4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    locale_t locale = newlocale(LC_CTYPE_MASK, c.locale, nullptr);
    if (locale == nullptr) continue;  // the test command generates it
    freelocale(locale);
    TempDir dir;
    Launch launch = add(dir, {"010124", c.description});
    launch.environment = {{"LC_ALL", c.locale}, {"LANG", c.locale}};
    CapturedRun run = run_without_terminal(launch);
    EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
    EXPECT_EQ(run.output,
              c.named.empty() ? "" : "Caratteri sostituiti con \"?\": " + c.named + "\n");
    EXPECT_EQ(dir.read_file("Memoria.dat"),
              with_dos_line_ends({memo_record("010124", c.stored, "")}));
  }
}

// The replacement's copy left by a killed check is in the way of a memo
// before a kept 0x1A only while a check runs: with none, it goes.
TEST(MemoAdd, ACopyLeftByABrokenCheckIsNoObstacle) {
  const std::string first = with_dos_line_ends({memo_record("010125", "Prima", "1")});
  const std::string rest = "\x1a" + with_dos_line_ends({"dopo la fine"});
  TempDir dir;
  dir.write_file("Memoria.dat", first + rest);
  dir.write_file("$.$", "copia di un controllo interrotto\r\n");
  CapturedRun run = run_without_terminal(add(dir, {"010127", "Prova"}));
  EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_TRUE(dir.read_file("Memoria.dat") ==
              first + with_dos_line_ends({memo_record("010127", "Prova", "")}) + rest)
      << testing::PrintToString(dir.read_file("Memoria.dat"));
  EXPECT_FALSE(dir.exists("$.$"));
}

TEST(MemoAdd, ABadArgumentIsNamedAndTouchesNothing) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"no day",
       {"310225", "Prova", "1"},
       "Data non valida (GGMMAA, un giorno che esiste) : 310225 !"},
      {"letters", {"ab0625", "Prova"}, "Data non valida (GGMMAA, un giorno che esiste) : ab0625 !"},
      // A month-end memo is typed on the month's real last day.
      {"31 April",
       {"310427", "Prova"},
       "Data non valida (GGMMAA, un giorno che esiste) : 310427 !"},
      // Six characters, not their first six of seven.
      {"a long date",
       {"0101301", "Prova"},
       "Data non valida (GGMMAA, un giorno che esiste) : 0101301 !"},
      {"a short date",
       {"01072", "Prova"},
       "Data non valida (GGMMAA, un giorno che esiste) : 01072 !"},
      {"36 characters",
       {"010727", std::string(36, 'x')},
       "Descrizione non valida (al pi\u00f9 35 caratteri, nessun carattere di controllo) : " +
           std::string(36, 'x') + " !"},
      // The escape is shown as its glyph, never sent to the terminal.
      {"an escape",
       {"010727", "a\x1b[2Jb"},
       "Descrizione non valida (al pi\u00f9 35 caratteri, nessun carattere di controllo) : "
       "a\u2190[2Jb !"},
      {"a tab",
       {"010727", "a\tb"},
       "Descrizione non valida (al pi\u00f9 35 caratteri, nessun carattere di controllo) : "
       "a\u25cbb !"},
      {"letters for a notice",
       {"010727", "Prova", "abc"},
       "Preavviso non valido (un numero da -99 a 999) : abc !"},
      {"1000 days",
       {"010727", "Prova", "1000"},
       "Preavviso non valido (un numero da -99 a 999) : 1000 !"},
      {"a sign alone",
       {"010727", "Prova", "-"},
       "Preavviso non valido (un numero da -99 a 999) : - !"},
      {"a plus", {"010727", "Prova", "+5"}, "Preavviso non valido (un numero da -99 a 999) : +5 !"},
      {"no argument", {}, "Uso: scadorin --add GGMMAA \"descrizione\" [GGG] !"},
      {"a date alone", {"010727"}, "Uso: scadorin --add GGMMAA \"descrizione\" [GGG] !"},
      {"one too many",
       {"010727", "Prova", "1", "x"},
       "Uso: scadorin --add GGMMAA \"descrizione\" [GGG] !"},
  };
  const std::string before = with_dos_line_ends({memo_record("010125", "Prima", "1")});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write_file("Memoria.dat", before);
    CapturedRun run = run_without_terminal(add(dir, c.arguments));
    EXPECT_EQ(run.status, ExitStatus::with_code(2)) << run.output;
    EXPECT_EQ(run.output, c.message + "\n");
    EXPECT_EQ(dir.read_file("Memoria.dat"), before);
    EXPECT_FALSE(dir.exists("$.$"));
  }
}

TEST(MemoAdd, AFileThatCannotBeAppendedToIsToldAndTheMemoIsNotStored) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("Memoria.dat"));
  CapturedRun run = run_without_terminal(add(dir, {"010727", "Prova", "1"}));
  EXPECT_EQ(run.status, ExitStatus::with_code(1)) << run.output;
  EXPECT_EQ(run.output,
            "Impossibile scrivere in Memoria.Dat : Is a directory !\n"
            "Il promemoria non \u00e8 stato registrato.\n");
}

TEST(MemoAdd, AMissingFileIsCreatedAndTheMemoDirectoryHonoured) {
  TempDir here;
  TempDir memos;
  Launch launch = add(here, {"010727", "Prova"});
  launch.environment = {{"SCADORIN_DIR", memos.path().string()}};
  CapturedRun run = run_without_terminal(launch);
  EXPECT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  EXPECT_FALSE(here.exists("Memoria.dat"));
  EXPECT_EQ(memos.read_file("Memoria.dat"),
            with_dos_line_ends({memo_record("010727", "Prova", "")}));
}

// Memos added while daily checks replace the file one after another, each
// moving the same memo a month on: every one of them is kept.
TEST(MemoAdd, AddsRacingDailyChecksAreAllKept) {
  constexpr int ADDS = 40;
  constexpr int CHECKS = 15;
  TempDir dir;
  const std::string due = memo_record("010190", "Sempre in scadenza", "0");
  dir.write_file("Memoria.dat", with_dos_line_ends({due}));

  const std::string script = "for i in $(seq 1 " + std::to_string(ADDS) +
                             "); do \"$0\" --add 010130 \"Aggiunto $i\" 1 || exit 1; done";
  const std::string directory = dir.path().string();
  std::vector<char*> argv = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                             const_cast<char*>(script.c_str()), const_cast<char*>(SCADORIN_BINARY),
                             nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  pid_t adder = 0;
  ASSERT_EQ(posix_spawn(&adder, "/bin/sh", &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  for (int i = 0; i < CHECKS; ++i) {
    Launch check = scadorin({"-d"}, dir.path(), "2024-06-15");
    check.stdin_source = Stdin::pipe;
    check.stdin_bytes = "M";
    CapturedRun run = run_without_terminal(check, 20000ms);
    ASSERT_EQ(run.status, ExitStatus::with_code(0)) << run.output;
  }
  int status = 0;
  ASSERT_EQ(waitpid(adder, &status, 0), adder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // 15 months on from January 1990.
  const std::string moved = memo_record("010491", "Sempre in scadenza", "0");
  std::string file = dir.read_file("Memoria.dat");
  EXPECT_EQ(file.substr(0, 46), with_dos_line_ends({moved}));
  for (int i = 1; i <= ADDS; ++i) {
    const std::string added =
        with_dos_line_ends({memo_record("010130", "Aggiunto " + std::to_string(i), "1")});
    EXPECT_NE(file.find(added), std::string::npos) << "lost: Aggiunto " << i;
  }
  EXPECT_EQ(file.size(), 46u * (ADDS + 1));
}

}  // namespace
