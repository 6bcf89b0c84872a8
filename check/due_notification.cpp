// The notification, as freedesktop.org's notification protocol 1.2 has it:
//
//   summary  "Scadorin: N scadenze" ("1 scadenza")
//   body     a line per due memo, in file order, at most SHOWN_MEMOS, then
//            one line for the rest: "DD/MM/YY description: mancano N
//            giorni"; markup escaped when the server reads markup
//   icon     appointment-missed when a memo is past due, else
//            appointment-soon
//   hints    urgency 2 (critical) when one is due today or past, else 1;
//            desktop-entry "scadorin"
//   action   "Controlla", when the server shows actions and a terminal can
//            be started: the daily check in a terminal
//
// Every text is UTF-8, whatever the locale: the record's code page 437
// bytes are converted, a control byte as its glyph, as on the screen.

#include "check/due_notification.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/due_days.h"
#include "console/console.h"
#include "platform/charset.h"
#include "platform/desktop_bus.h"
#include "store/dates.h"
#include "store/failure.h"
#include "store/memo_file.h"
#include "store/memo_record.h"

namespace {

constexpr int SHOWN_MEMOS = 10;
constexpr char APP_NAME[] = "Scadorin";
constexpr char DESKTOP_ENTRY[] = "scadorin";
constexpr char ACTION_LABEL[] = "Controlla";
constexpr char PAST_ICON[] = "appointment-missed";
constexpr char SOON_ICON[] = "appointment-soon";
constexpr unsigned char NORMAL_URGENCY = 1;
constexpr unsigned char CRITICAL_URGENCY = 2;
// After the click, or a notification nobody looks at, --notify ends.
constexpr long ACTION_WAIT_MS = 60L * 60 * 1000;

// The terminal command: SCADORIN_TERMINAL split on blanks, else this one;
// the check's command follows it.
constexpr char DEFAULT_TERMINAL[] = "x-terminal-emulator -e";
constexpr int TERMINAL_WORDS = 32;
constexpr int COMMAND_SIZE = 1024;

// A due memo kept for the body: its line as shown, NUL bytes as blanks,
// without the line end.
struct DueMemo {
  char shown[LINE_BUFFER_SIZE];
  int16_t length;
  int32_t days;
};

// What the memo file holds for today: the first SHOWN_MEMOS due memos and
// how many are due in all.
struct DueMemos {
  DueMemo first[SHOWN_MEMOS];
  int count;
  bool due_today_or_past;
  bool past_due;
};

DueMemos due;

// A description's code page 437 bytes take at most three UTF-8 bytes each,
// or five escaped ("&amp;"); the date and the day count fit the rest.
constexpr int BODY_LINE_SIZE = 5 * LINE_BUFFER_SIZE + 64;

struct Body {
  char text[(SHOWN_MEMOS + 1) * BODY_LINE_SIZE];
  std::size_t length;
};

Body body;

void add_text(Body& to, const char* utf8) {
  std::size_t length = std::strlen(utf8);
  if (to.length + length >= sizeof to.text) return;
  std::memcpy(to.text + to.length, utf8, length + 1);
  to.length += length;
}

// Record bytes, in UTF-8; with markup, the three characters that markup
// reads escaped.
void add_record_text(Body& to, const char* cp437, std::size_t length, bool markup) {
  for (std::size_t at = 0; at < length; ++at) {
    auto byte = static_cast<unsigned char>(cp437[at]);
    if (markup && byte == '&')
      add_text(to, "&amp;");
    else if (markup && byte == '<')
      add_text(to, "&lt;");
    else if (markup && byte == '>')
      add_text(to, "&gt;");
    else {
      TerminalForm form = utf8_form(cp437_code_point(byte));
      char character[sizeof form.bytes + 1] = {};
      std::memcpy(character, form.bytes, form.length);
      add_text(to, character);
    }
  }
}

void add_days(Body& to, int32_t days) {
  char words[64];
  if (days == 1)
    add_text(to, "manca 1 giorno");
  else if (days == 0)
    add_text(to, "scade oggi");
  else if (days == -1)
    add_text(to, "trascorso 1 giorno");
  else {
    std::snprintf(words, sizeof words, days > 1 ? "mancano %ld giorni" : "trascorsi %ld giorni",
                  static_cast<long>(days > 1 ? days : -days));
    add_text(to, words);
  }
}

// "DD/MM/YY description: mancano N giorni", the description without its
// trailing blanks.
void add_memo_line(Body& to, const DueMemo& memo, bool markup) {
  char date[SHOWN_DATE_SIZE];
  shown_date(date, memo.shown, memo.length);
  add_record_text(to, date, std::strlen(date), markup);
  char description[DESCRIPTION_WIDTH + 1];
  auto length =
      static_cast<std::size_t>(field_text(description, memo.shown, memo.length, DESCRIPTION_FIELD));
  while (length > 0 && description[length - 1] == ' ') --length;
  if (length > 0) add_text(to, " ");
  add_record_text(to, description, length, markup);
  add_text(to, ": ");
  add_days(to, memo.days);
}

void make_body(bool markup) {
  body.length = 0;
  body.text[0] = '\0';
  int shown = due.count < SHOWN_MEMOS ? due.count : SHOWN_MEMOS;
  for (int i = 0; i < shown; ++i) {
    if (i > 0) add_text(body, "\n");
    add_memo_line(body, due.first[i], markup);
  }
  int rest = due.count - shown;
  char words[64];
  if (rest == 1)
    add_text(body, "\n\u2026 e un'altra scadenza");
  else if (rest > 1) {
    std::snprintf(words, sizeof words, "\n\u2026 e altre %d scadenze", rest);
    add_text(body, words);
  }
}

// Reads the due memos of the memo file; memo_missing is no failure here.
Failure read_due_memos(const MemoPath& path) {
  due.count = 0;
  due.due_today_or_past = false;
  due.past_due = false;
  MemoFile memo;
  Failure failure = open_memo_for_reading(memo, path);
  if (failure.step == Step::memo_missing) return NO_FAILURE;
  if (failed(failure)) return failure;
  read_today();
  int32_t today = today_day_number();
  char shown[LINE_BUFFER_SIZE];
  MemoLine line;
  while (next_line_to_judge(memo, line, today)) {
    int32_t days;
    if (!memo_line_due(line, today, shown, days)) continue;
    if (due.count < SHOWN_MEMOS) {
      DueMemo& kept = due.first[due.count];
      shown_memo_line(kept.shown, line);
      kept.shown[line.length] = '\0';
      kept.length = line.length;
      kept.days = days;
    }
    ++due.count;
    due.due_today_or_past = due.due_today_or_past || days <= 0;
    due.past_due = due.past_due || days < 0;
  }
  failure = memo_reading_failure(memo);
  close_memo(memo);
  return failure;
}

bool has_capability(const char* list, const char* capability) {
  std::size_t length = std::strlen(capability);
  for (const char* at = list; (at = std::strstr(at, capability)) != nullptr; at += length)
    if ((at == list || at[-1] == ' ') && (at[length] == ' ' || at[length] == '\0')) return true;
  return false;
}

// The terminal command and the check's command after it, as argv in
// words; false when its program cannot be found.
struct TerminalCommand {
  char text[COMMAND_SIZE];
  char program[PATH_SIZE];
  char* words[TERMINAL_WORDS + 3];
};

TerminalCommand terminal;

bool make_terminal_command() {
  const char* chosen = std::getenv("SCADORIN_TERMINAL");
  if (chosen == nullptr || *chosen == '\0') chosen = DEFAULT_TERMINAL;
  // A command cut short would start another program line: one too long is
  // no terminal at all, and the notification carries no action.
  if (std::strlen(chosen) >= sizeof terminal.text) return false;
  std::snprintf(terminal.text, sizeof terminal.text, "%s", chosen);
  int count = 0;
  for (char* word = std::strtok(terminal.text, " \t"); word != nullptr;
       word = std::strtok(nullptr, " \t")) {
    if (count == TERMINAL_WORDS) return false;
    terminal.words[count++] = word;
  }
  if (count == 0 || !program_found(terminal.words[0])) return false;
  // This very program: the terminal's PATH may not hold it.
  if (!running_program_path(terminal.program, sizeof terminal.program))
    std::snprintf(terminal.program, sizeof terminal.program, "scadorin");
  terminal.words[count++] = terminal.program;
  terminal.words[count++] = const_cast<char*>("-d");
  terminal.words[count] = nullptr;
  return true;
}

// The daily check in a terminal, on this memo file: start-up made
// SCADORIN_DIR the current directory, which the terminal may not keep.
Failure start_check_in_terminal() {
  char directory[PATH_SIZE];
  if (!current_directory_path(directory, sizeof directory))
    return {Step::terminal_not_started, 0, nullptr};
  int error = start_program(terminal.words, "SCADORIN_DIR", directory);
  if (error != 0) return {Step::terminal_not_started, error, nullptr};
  return NO_FAILURE;
}

// A bus call's failure as the step that names what is missing.
Failure bus_failure(int error, Step step) {
  if (error == NO_NOTIFICATION_SERVER) return {Step::notification_server_missing, 0, nullptr};
  if (error == BUS_TIMED_OUT) return {Step::bus_not_answering, 0, nullptr};
  if (error == BUS_NOT_BUILT) return {Step::notify_not_built, 0, nullptr};
  if (error == BUS_LIBRARY_MISSING) {
    static char reason[512];
    return {Step::bus_library_missing, 0,
            locale_text_to_cp437(bus_library_error(), reason, sizeof reason)};
  }
  return {step, error, nullptr};
}

// Sends the notification and, with an action, waits for its end.
Failure notify_due_memos() {
  int error = open_desktop_bus(BUS_CALL_SECONDS * 1000);
  if (error != 0) return bus_failure(error, Step::bus_missing);
  char capabilities[1024];
  error = notification_capabilities(capabilities, sizeof capabilities);
  if (error != 0) return bus_failure(error, Step::notification_not_sent);

  make_body(has_capability(capabilities, "body-markup"));
  char summary[64];
  std::snprintf(summary, sizeof summary, "%s: %d %s", APP_NAME, due.count,
                due.count == 1 ? "scadenza" : "scadenze");
  bool with_action = has_capability(capabilities, "actions") && make_terminal_command();
  Notification notification = {APP_NAME,
                               due.past_due ? PAST_ICON : SOON_ICON,
                               summary,
                               body.text,
                               with_action ? ACTION_LABEL : nullptr,
                               due.due_today_or_past ? CRITICAL_URGENCY : NORMAL_URGENCY,
                               DESKTOP_ENTRY};
  uint32_t id;
  error = send_notification(notification, id);
  if (error != 0) return bus_failure(error, Step::notification_not_sent);
  if (!with_action) return NO_FAILURE;

  NotificationEnd end;
  error = wait_notification_end(id, ACTION_WAIT_MS, end);
  if (error != 0) return bus_failure(error, Step::notification_not_sent);
  Failure failure = NO_FAILURE;
  if (end == NotificationEnd::action_invoked) failure = start_check_in_terminal();
  // A server may leave a clicked notification on the screen; one that said
  // it was closed is closed. A failed close leaves at worst the
  // notification on the screen.
  if (end != NotificationEnd::closed) close_notification(id);
  return failure;
}

}  // namespace

int run_due_notification(const MemoPath& path) {
  if (!desktop_bus_built()) {
    tell_failure({Step::notify_not_built, 0, nullptr});
    return 2;
  }
  Failure failure = read_due_memos(path);
  if (!failed(failure) && due.count > 0) failure = notify_due_memos();
  close_desktop_bus();
  if (failed(failure)) tell_failure(failure);
  return failed(failure) ? 1 : 0;
}
