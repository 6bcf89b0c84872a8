#include "check/due_memo.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "shell/console.h"
#include "shell/text_helpers.h"
#include "store/memo_record.h"

namespace {

// A moved memo is built in replacement from the line's bytes by position.
// The line end is kept apart and put back last, so a short line can never
// lose it, and a NUL byte in the description is copied like any other byte.
struct NewRecord {
  char* text;  // LINE_BUFFER_SIZE bytes
  int16_t length;
};

void add_bytes(NewRecord& record, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && record.length < LINE_BUFFER_SIZE - 1; ++i)
    record.text[record.length++] = bytes[i];
}

void add_text(NewRecord& record, const char* text) { add_bytes(record, text, std::strlen(text)); }

// The part of field that lies in the body, bytes as they are.
void add_field(NewRecord& record, const char* body, int16_t body_length, RecordField field) {
  add_bytes(record, body + field.start - 1,
            static_cast<std::size_t>(field_length(field, body_length)));
}

// Everything after the date, as far as the line reaches.
constexpr RecordField AFTER_DATE = {DESCRIPTION_START, LINE_BUFFER_SIZE};

constexpr int NUMBER_TEXT_SIZE = 8;  // "-32768" and its terminator

// value in decimal, a "0" put in front of a single character.
const char* two_character_text(int16_t value, char* text) {
  std::snprintf(text, NUMBER_TEXT_SIZE, value >= 0 && value <= 9 ? "0%d" : "%d", value);
  return text;
}

// What a key press does to a due memo.
enum class Change { delete_memo, next_year, next_month };

// The actions, in the prompt's order: its key (upper case; the lower case
// works too), the word the prompt shows it in, beginning with the key,
// and the change. Any other key leaves the memo as it is.
struct Action {
  char key;
  const char* word;
  Change change;
};

constexpr Action ACTIONS[] = {
    {'E', "Elimino", Change::delete_memo},
    {'A', "Anno prossimo", Change::next_year},
    {'M', "Mese prossimo", Change::next_month},
};
constexpr int ACTION_COUNT = sizeof ACTIONS / sizeof ACTIONS[0];

// The prompt is "\t\t   ", the words joined by WORD_SEPARATOR, then
// PROMPT_END and a carriage return, after which each key is drawn in bold
// over its word. The reset before the prompt counts 3 on the tab counter,
// so the tabs reach column 14: the words start after 16 columns.
constexpr int PROMPT_LEAD_COLUMNS = 16;
constexpr char WORD_SEPARATOR[] = ", ";
constexpr char PROMPT_END[] = " :  Quale ? ";

constexpr int PROMPT_SIZE = 128;

// The prompt's words and its end, and the columns the cursor moves forward
// before each action's key and, after the last, to the prompt's end.
struct Prompt {
  char text[PROMPT_SIZE];
  int forward[ACTION_COUNT + 1];
};

constexpr Prompt make_prompt() {
  Prompt prompt = {};
  int length = 0;
  auto add = [&](const char* text) {
    for (; *text != '\0'; ++text) prompt.text[length++] = *text;
  };
  prompt.forward[0] = PROMPT_LEAD_COLUMNS;
  for (int i = 0; i < ACTION_COUNT; ++i) {
    const char* after = i + 1 < ACTION_COUNT ? WORD_SEPARATOR : PROMPT_END;
    add(ACTIONS[i].word);
    add(after);
    // The rest of the word after its key, then what comes before the next.
    prompt.forward[i + 1] = static_cast<int>(std::string_view(ACTIONS[i].word).size() - 1 +
                                             std::string_view(after).size());
  }
  return prompt;
}

constexpr Prompt PROMPT = make_prompt();

// The screen as it stands: a new action changes these on purpose.
static_assert(std::string_view(PROMPT.text) == "Elimino, Anno prossimo, Mese prossimo :  Quale ? ");
static_assert(PROMPT.forward[0] == 16 && PROMPT.forward[1] == 8 && PROMPT.forward[2] == 14 &&
              PROMPT.forward[3] == 24);

void show_action_prompt() {
  set_attribute(ATTR_RESET);
  write_console_text("\t\t   %s\r", PROMPT.text);
  set_attribute(ATTR_BOLD);
  for (int i = 0; i < ACTION_COUNT; ++i) {
    cursor_forward(PROMPT.forward[i]);
    write_console_text("%c", ACTIONS[i].key);
  }
  cursor_forward(PROMPT.forward[ACTION_COUNT]);
}

// The action of key, or nullptr.
const Action* action_of(int key) {
  for (const Action& action : ACTIONS)
    if (key == action.key || key == action.key - 'A' + 'a') return &action;
  return nullptr;
}

void show_action(const char* words) {
  set_attribute(ATTR_BOLD);
  write_console_text("%s\n", words);
  set_attribute(ATTR_RESET);
}

}  // namespace

const char* next_year_text(const char* record) {
  static char number_text[NUMBER_TEXT_SIZE];
  auto length = static_cast<int16_t>(std::strlen(record));
  int16_t year = field_number(record, length, YEAR_FIELD);
  if (year == 99) year = -1;
  year = static_cast<int16_t>(year + 1);
  return two_character_text(year, number_text);
}

int16_t handle_due_memo(const char* line, int16_t length, char* replacement) {
  show_action_prompt();
  const Action* action = action_of(read_key_press());
  if (action == nullptr) {
    show_action("Inalterato");
    return MEMO_KEPT;
  }

  if (action->change == Change::delete_memo) {
    set_attribute(ATTR_BOLD);
    set_attribute(ATTR_BLINK);
    write_console_text("Elimino ? ");
    set_attribute(ATTR_RESET);
    return ask_yes_no() == 'N' ? MEMO_KEPT : 0;
  }
  show_action(action->word);

  // The pieces are cut from the line without its line end.
  bool has_line_end = length > 0 && line[length - 1] == '\n';
  auto body_length = static_cast<int16_t>(has_line_end ? length - 1 : length);
  char body[LINE_BUFFER_SIZE];
  shown_line(body, line, body_length);

  NewRecord moved = {replacement, 0};
  add_field(moved, line, body_length, DAY_FIELD);
  int16_t month = field_number(body, body_length, MONTH_FIELD);
  if (action->change == Change::next_year) {
    add_field(moved, line, body_length, MONTH_FIELD);
    add_text(moved, next_year_text(body));
  } else if (month >= 12) {  // the next month, at a year's end
    add_text(moved, "01");
    add_text(moved, next_year_text(body));
  } else {  // the next month
    char month_text[NUMBER_TEXT_SIZE];
    add_text(moved, two_character_text(static_cast<int16_t>(month + 1), month_text));
    add_field(moved, line, body_length, YEAR_FIELD);
  }
  add_field(moved, line, body_length, AFTER_DATE);
  if (has_line_end) moved.text[moved.length++] = '\n';
  return moved.length;
}
