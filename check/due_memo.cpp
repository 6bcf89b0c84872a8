#include "check/due_memo.h"

#include <cstring>
#include <string_view>

#include "console/console.h"
#include "store/dates.h"
#include "store/memo_record.h"

namespace {

// A moved memo is built in replacement: its moved date field, then the
// line's bytes after the date field as they are, a NUL byte like any
// other; the line keeps its own line end.
struct NewRecord {
  char* text;  // LINE_BUFFER_SIZE bytes
  int16_t length;
};

void add_bytes(NewRecord& record, const char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count && record.length < LINE_BUFFER_SIZE - 1; ++i)
    record.text[record.length++] = bytes[i];
}

// Everything after the date, as far as the line reaches.
constexpr RecordField AFTER_DATE = {DESCRIPTION_START, LINE_BUFFER_SIZE};

// How an action moves a memo's date field: the moved field into date
// (DATE_WIDTH + 1 bytes) from the line's length bytes; returns its length.
using DateMove = int16_t (*)(const char* line, int16_t length, char* date);

// The actions, in the prompt's order: its key (upper case; the lower case
// works too), the word the prompt shows it in, beginning with the key, and
// the move it makes; no move: the memo is deleted, once the user confirms.
// Any other key leaves the memo as it is.
struct Action {
  char key;
  const char* word;
  DateMove move;
};

constexpr Action ACTIONS[] = {
    {'E', "Elimino", nullptr},
    {'A', "Anno prossimo", move_year_ahead},
    {'M', "Mese prossimo", move_month_ahead},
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

int16_t handle_due_memo(const MemoLine& line, char* replacement) {
  show_action_prompt();
  int key = read_key_press();
  const Action* action = action_of(key);
  if (action == nullptr) {
    show_action("Inalterato");
    return key == END_OF_INPUT ? MEMO_UNANSWERED : MEMO_KEPT;
  }

  if (action->move == nullptr) {
    set_attribute(ATTR_BOLD);
    set_attribute(ATTR_BLINK);
    write_console_text("Elimino ? ");
    set_attribute(ATTR_RESET);
    return ask_yes_no() == 'N' ? MEMO_KEPT : MEMO_DELETED;
  }
  show_action(action->word);

  char date[DATE_WIDTH + 1];
  int16_t date_length = action->move(line.text, line.length, date);
  NewRecord moved = {replacement, 0};
  add_bytes(moved, date, static_cast<std::size_t>(date_length));
  add_bytes(moved, line.text + AFTER_DATE.start - 1,
            static_cast<std::size_t>(field_length(AFTER_DATE, line.length)));
  return moved.length;
}
