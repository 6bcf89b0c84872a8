// The vdir, as khal and vdirsyncer read and write it: a directory of
// "<name>.ics" files, each a whole VCALENDAR with one VEVENT, named for its
// UID; "displayname" and "color" beside them, as khal shows them.
//
// A file is ours when its content says so: our PRODID and a UID of the form
// export/ics_event.h gives. Every other entry (another program's events,
// vdirsyncer's, a link, a directory) is never replaced nor removed, and the
// event whose place one takes is not written. A link inside the directory
// is never followed: files are read with O_NOFOLLOW and written by a rename
// of the directory's own temporary file, TEMPORARY_NAME.

#include "export/vdir_export.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/console.h"
#include "export/ics_event.h"
#include "platform/charset.h"
#include "platform/directory.h"
#include "platform/file_system.h"
#include "platform/standard_output.h"
#include "store/memo_file.h"
#include "store/memo_record.h"
#include "store/trusted_links.h"

namespace {

constexpr char FILE_EXTENSION[] = ".ics";
// Not an .ics name: no calendar program takes it for an event.
constexpr char TEMPORARY_NAME[] = ".scadorin.tmp";
constexpr char DISPLAY_NAME[] = "Scadorin";
constexpr char COLOR[] = "#008000";
constexpr unsigned DIRECTORY_MODE = 0700;

// Room for a file name of ours: a UID and the extension.
constexpr std::size_t FILE_NAME_SIZE = UID_SIZE + sizeof FILE_EXTENSION;
// A file larger than this is no event of ours, whatever it holds.
constexpr std::size_t READ_SIZE = 4 * CALENDAR_TEXT_SIZE;
// Room for the directory's name in a message.
constexpr std::size_t SHOWN_SIZE = 512;

// --- The names of the memos' events ----------------------------------------

// Every name an event of the memo file has, kept or written, as an FNV-1a
// hash of the name: the files of ours with another name are removed. Three
// quarters full, the table takes no more, and nothing is removed.
constexpr std::size_t NAME_SLOTS = std::size_t{1} << 18;
constexpr std::size_t NAME_LIMIT = NAME_SLOTS / 4 * 3;

uint64_t name_slots[NAME_SLOTS];  // 0: a free slot
std::size_t name_count = 0;

uint64_t name_hash(const char* name) {
  uint64_t hash = fnv1a_hash(name, std::strlen(name));
  return hash == 0 ? 1 : hash;
}

// Finds the name's slot: its own, or the free one it would take.
uint64_t* name_slot(uint64_t hash) {
  std::size_t slot = static_cast<std::size_t>(hash) & (NAME_SLOTS - 1);
  while (name_slots[slot] != 0 && name_slots[slot] != hash) slot = (slot + 1) & (NAME_SLOTS - 1);
  return &name_slots[slot];
}

// False when the table is full.
bool keep_name(const char* name) {
  uint64_t hash = name_hash(name);
  uint64_t* slot = name_slot(hash);
  if (*slot == hash) return true;
  if (name_count == NAME_LIMIT) return false;
  *slot = hash;
  ++name_count;
  return true;
}

bool is_kept_name(const char* name) {
  uint64_t hash = name_hash(name);
  return *name_slot(hash) == hash;
}

// The file name of a UID, made safe as vdirsyncer makes its own: a byte
// outside letters, digits and "_.-+@" becomes "_".
void file_name_of(const char* uid, char* name) {
  std::size_t at = 0;
  for (; uid[at] != '\0' && at < UID_SIZE - 1; ++at) {
    char byte = uid[at];
    bool safe = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                (byte >= '0' && byte <= '9') || std::strchr("_.-+@", byte) != nullptr;
    name[at] = safe ? byte : '_';
  }
  std::memcpy(name + at, FILE_EXTENSION, sizeof FILE_EXTENSION);
}

bool has_extension(const char* name) {
  std::size_t length = std::strlen(name);
  std::size_t extension = sizeof FILE_EXTENSION - 1;
  return length > extension && std::strcmp(name + length - extension, FILE_EXTENSION) == 0;
}

// --- What a file holds -------------------------------------------------------

// The next line of text from at, its line end not counted; at moves past
// the line end. False at the end.
bool next_line(const char* text, std::size_t length, std::size_t& at, std::size_t& start,
               std::size_t& line_length) {
  if (at >= length) return false;
  start = at;
  const void* end = std::memchr(text + at, '\n', length - at);
  std::size_t stop =
      end == nullptr ? length : static_cast<std::size_t>(static_cast<const char*>(end) - text);
  at = end == nullptr ? length : stop + 1;
  line_length = stop - start;
  if (line_length > 0 && text[start + line_length - 1] == '\r') --line_length;
  return true;
}

bool line_is(const char* line, std::size_t length, const char* expected) {
  return length == std::strlen(expected) && std::memcmp(line, expected, length) == 0;
}

bool line_starts(const char* line, std::size_t length, const char* start) {
  std::size_t start_length = std::strlen(start);
  return length >= start_length && std::memcmp(line, start, start_length) == 0;
}

// Ours: our PRODID and a UID of ours, as lines of their own.
bool is_our_event(const char* text, std::size_t length) {
  bool product = false;
  bool uid = false;
  std::size_t at = 0, start, line_length;
  while (next_line(text, length, at, start, line_length)) {
    const char* line = text + start;
    product = product || line_is(line, line_length, PRODUCT_LINE);
    uid = uid || (line_starts(line, line_length, "UID:") && is_memo_uid(line + 4, line_length - 4));
  }
  return product && uid;
}

// The text with its DTSTAMP line left out: before, then after from after_start.
void split_at_stamp(const char* text, std::size_t length, std::size_t& before,
                    std::size_t& after_start) {
  before = after_start = length;
  std::size_t at = 0, start, line_length;
  while (next_line(text, length, at, start, line_length)) {
    if (line_starts(text + start, line_length, "DTSTAMP:")) {
      before = start;
      after_start = at;
      return;
    }
  }
}

// The same event but for its DTSTAMP, which follows the memo file's time.
bool same_but_stamp(const char* old_text, std::size_t old_length, const char* new_text,
                    std::size_t new_length) {
  std::size_t old_before, old_after, new_before, new_after;
  split_at_stamp(old_text, old_length, old_before, old_after);
  split_at_stamp(new_text, new_length, new_before, new_after);
  return old_before == new_before && old_length - old_after == new_length - new_after &&
         std::memcmp(old_text, new_text, old_before) == 0 &&
         std::memcmp(old_text + old_after, new_text + new_after, old_length - old_after) == 0;
}

// --- The refresh ---------------------------------------------------------------

// A vdir as named at start-up, made absolute before SCADORIN_DIR is entered.
// A relative name whose current directory could not be found keeps the
// reason: used after the change of directory it would name a directory
// under SCADORIN_DIR, so the refresh fails instead.
struct VdirName {
  char path[PATH_SIZE];
  int error;
};

VdirName vdir_names[2];

struct Refresh {
  Directory directory;
  ResolvedName name;                         // where it was found, no link on the way
  char shown[SHOWN_SIZE];                    // as named, in code page 437, for messages
  char detail[SHOWN_SIZE + FILE_NAME_SIZE];  // a file in it
  Failure failure;                           // the first one, told at the end
  bool may_remove;                           // false once the memo file or a write failed
  bool changed;                              // a file was written or removed
  unsigned long left_out;
  char old_text[READ_SIZE];
};

Refresh refresh;

// Keeps the first failure; false.
bool refresh_failed(Step step, const char* detail) {
  if (!failed(refresh.failure)) refresh.failure = {step, last_error(), detail};
  return false;
}

bool directory_failed(Step step) { return refresh_failed(step, refresh.shown); }

bool write_file(const char* name, const char* bytes, std::size_t length) {
  if (!refresh.directory.replace_file(name, TEMPORARY_NAME, bytes, length)) {
    refresh.may_remove = false;
    return directory_failed(Step::vdir_not_written);
  }
  refresh.changed = true;
  return true;
}

// Resolves, makes when missing (made set) and opens the directory.
bool find_vdir(const char* directory, bool& made) {
  made = false;
  if (!resolve_trusted(directory, refresh.name)) return directory_failed(Step::vdir_not_opened);
  // A link to a missing name is missing, as an open finds it, not
  // something to make.
  if (refresh.name.dangling && !keep_error(ENOENT)) return directory_failed(Step::vdir_not_opened);
  if (!refresh.name.exists) {
    if (!make_directory(refresh.name, DIRECTORY_MODE)) return directory_failed(Step::vdir_not_made);
    made = true;
  }
  // Opened in the directory the name was found in: no link followed since.
  return refresh.directory.open_directory(refresh.name) || directory_failed(Step::vdir_not_opened);
}

bool open_vdir(const char* directory) {
  locale_text_to_cp437(directory, refresh.shown, sizeof refresh.shown);
  for (const VdirName& kept : vdir_names) {
    if (directory == kept.path && kept.error != 0) {
      keep_error(kept.error);
      return directory_failed(Step::vdir_not_opened);
    }
  }
  bool made;
  const bool opened = find_vdir(directory, made);
  release_name(refresh.name);
  if (!opened || !made) return opened;
  refresh.changed = true;
  return write_file("displayname", DISPLAY_NAME, sizeof DISPLAY_NAME - 1) &&
         write_file("color", COLOR, sizeof COLOR - 1);
}

// The event of one memo into its file, unless it is there already.
bool put_event(const char* name, const IcsText& text) {
  std::size_t length;
  bool whole;
  if (!refresh.directory.read_file(name, refresh.old_text, sizeof refresh.old_text, length,
                                   whole)) {
    if (last_error() == ENOENT) return write_file(name, text.bytes, text.length);
    // A file that cannot be read may be anyone's.
    if (last_error() != ELOOP && last_error() != NOT_A_REGULAR_FILE) {
      refresh.may_remove = false;
      return directory_failed(Step::vdir_not_opened);
    }
  } else if (whole && is_our_event(refresh.old_text, length)) {
    if (same_but_stamp(refresh.old_text, length, text.bytes, text.length)) return true;
    return write_file(name, text.bytes, text.length);
  }
  // A link, a directory or another program's file: left as it is, and the
  // user asked to look before any event is removed.
  refresh.may_remove = false;
  std::snprintf(refresh.detail, sizeof refresh.detail, "%s/%s", refresh.shown, name);
  if (!failed(refresh.failure)) refresh.failure = {Step::vdir_file_not_ours, 0, refresh.detail};
  return true;
}

// Every memo's event; false when the rest is of no use.
bool put_events(MemoFile& memo, const char* stamp) {
  char bytes[CALENDAR_TEXT_SIZE];
  MemoLine line;
  unsigned long line_number = 0;
  start_memo_events();
  while (next_memo_line(memo, line)) {
    IcsText text = {bytes, sizeof bytes, 0};
    start_calendar(text, false);
    char uid[UID_SIZE];
    bool real = memo_event(line, ++line_number, stamp, uid, text);
    end_calendar(text);
    char name[FILE_NAME_SIZE];
    file_name_of(uid, name);
    // A memo left out for its date keeps the event it had.
    if (!keep_name(name)) {
      refresh.may_remove = false;
      keep_error(0);
      return directory_failed(Step::vdir_too_many);
    }
    if (!real)
      ++refresh.left_out;
    else if (!put_event(name, text))
      return false;
  }
  return true;
}

// The files of ours that no memo has any more.
void remove_other_events() {
  if (!refresh.directory.start_listing()) {
    directory_failed(Step::vdir_not_opened);
    return;
  }
  EntryKind kind;
  while (const char* name = refresh.directory.next_entry(kind)) {
    if (kind != EntryKind::regular || !has_extension(name) || is_kept_name(name)) continue;
    std::size_t length;
    bool whole;
    if (!refresh.directory.read_file(name, refresh.old_text, sizeof refresh.old_text, length,
                                     whole) ||
        !whole || !is_our_event(refresh.old_text, length))
      continue;
    if (!refresh.directory.remove_file(name)) {
      directory_failed(Step::vdir_not_written);
      return;
    }
    refresh.changed = true;
  }
  if (last_error() != 0) directory_failed(Step::vdir_not_opened);
}

// Makes directory the image of the memo file at path. The first failure,
// or none.
Failure refresh_vdir(const char* directory, const MemoPath& path) {
  refresh.failure = NO_FAILURE;
  refresh.may_remove = true;
  refresh.changed = false;
  refresh.left_out = 0;
  if (name_count > 0) std::memset(name_slots, 0, sizeof name_slots);
  name_count = 0;

  // The memo file first: one that cannot be read changes nothing.
  MemoFile memo;
  char stamp[STAMP_SIZE];
  Failure failure = open_stamped_memo(memo, path, true, stamp);
  if (failed(failure)) return failure;

  if (open_vdir(directory) && put_events(memo, stamp)) {
    failure = memo_reading_failure(memo);
    if (!failed(failure)) failure = memo_changed_while_read(memo);
    // What was not read whole tells nothing of the memos that are gone.
    if (failed(failure)) {
      refresh.may_remove = false;
      refresh.failure = failure;
    }
    if (refresh.may_remove) remove_other_events();
  }
  close_memo(memo);
  if (refresh.changed && !refresh.directory.sync()) directory_failed(Step::vdir_not_written);
  refresh.directory.close_directory();
  return refresh.failure;
}

// --- SCADORIN_VDIR ---------------------------------------------------------------

const char* kept_directory = nullptr;
MemoPath kept_path;
VdirRefresh kept_when;
FileIdentity noted;

char memo_name[PATH_SIZE];

FileIdentity memo_identity(const MemoPath& path) {
  bool here = std::strcmp(path.directory, ".") == 0;
  std::snprintf(memo_name, sizeof memo_name, "%s%s%s", here ? "" : path.directory, here ? "" : "/",
                path.name);
  return file_identity(memo_name);
}

void refresh_kept_vdir() {
  if (kept_when == VdirRefresh::after_change && same_identity(memo_identity(kept_path), noted))
    return;
  Failure failure = refresh_vdir(kept_directory, kept_path);
  if (failed(failure)) tell_failure(failure);
}

}  // namespace

const char* vdir_path(const char* name, int slot) {
  if (name == nullptr || *name == '\0') return nullptr;
  VdirName& kept = vdir_names[slot];
  kept.error = 0;
  if (absolute_path(name, kept.path, PATH_SIZE)) return kept.path;
  kept.error = last_error();
  std::snprintf(kept.path, PATH_SIZE, "%s", name);
  return kept.path;
}

int run_vdir_export(const char* directory, const MemoPath& path) {
  if (directory == nullptr) {
    tell_failure({Step::vdir_usage, 0, nullptr});
    return 2;
  }
  Failure failure = refresh_vdir(directory, path);
  if (failed(failure)) {
    tell_failure(failure);
    return 1;
  }
  tell_lines_left_out(refresh.left_out);
  return 0;
}

void keep_vdir_in_step(const char* directory, const MemoPath& path, VdirRefresh when) {
  if (directory == nullptr) return;
  kept_directory = directory;
  kept_path = path;
  kept_when = when;
  noted = memo_identity(path);
  std::atexit(refresh_kept_vdir);
}
