#include "store/memo_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"

namespace {

// The path open takes: the name alone in the current directory.
void join_path(char* file, const MemoPath& path) {
  bool here = std::strcmp(path.directory, ".") == 0;
  std::snprintf(file, PATH_SIZE, "%s%s%s", here ? "" : path.directory, here ? "" : "/", path.name);
}

Failure missing_or(Step step) {
  return last_error() == ENOENT ? Failure{Step::memo_missing, 0, nullptr} : failure_at(step);
}

int lock_wait_ms(LockWait wait) { return wait == LockWait::none ? 0 : LOCK_WAIT_SECONDS * 1000; }

// A link in the memo file's place that is not the user's own nor root's
// is not followed; a name that cannot be looked at is left to the open.
Failure refuse_untrusted_link(const char* path, NameStatus& status) {
  status = {};
  if (!name_status(path, status) || !status.is_link) return NO_FAILURE;
  if (status.owner == running_user() || status.owner == 0) return NO_FAILURE;
  char owner[64];
  user_name(status.owner, owner, sizeof owner);
  return {Step::link_not_trusted, 0, link_owner_words(owner)};
}

// After an open through a link, the link must be the one that was judged,
// not one put in its place meanwhile.
bool same_link(const char* path, const NameStatus& judged) {
  NameStatus now;
  if (!judged.is_link) return true;
  return (name_status(path, now) && now.device == judged.device && now.inode == judged.inode) ||
         keep_error(FILE_CHANGED);
}

// Opens the memo file in mode, a link followed only when it is trusted.
Failure open_trusted(MemoFile& memo, const MemoPath& path, char mode, Step failed_step) {
  join_path(memo.path, path);
  memo.checked = false;
  NameStatus status = {};
  Failure refused = refuse_untrusted_link(memo.path, status);
  if (failed(refused)) return refused;
  if (!memo.stream.open_file(memo.path, mode)) return missing_or(failed_step);
  if (same_link(memo.path, status)) return NO_FAILURE;
  Failure changed = failure_at(failed_step);
  memo.stream.close_file();
  return changed;
}

// The daily check's copy, which may replace its memo file.
struct CheckedMemo {
  TextStream copy;
  char target[PATH_SIZE];     // the memo file, or the file its link leads to
  char directory[PATH_SIZE];  // the directory that holds it
  char temporary[PATH_SIZE];  // the copy, beside it
  long long copied_to;        // the bytes before this are in the copy, or dropped
  bool copying;               // the copy exists
  // Where a piece of an over-long line ends that stays in the copy while its
  // line end is still to come, or -1; and where one ended before the piece
  // read last.
  long long open_line_end;
  long long open_line_end_before;
  // The first failure of the copy, told at the end; nothing is written after it.
  Failure failure;
};

CheckedMemo checked;

// A step that failed because another program changed the memo file is
// told as the file that cannot be replaced, with that reason.
Step unless_changed(Step step) {
  return last_error() == FILE_CHANGED ? Step::memo_not_replaced : step;
}

// Keeps the first failure of the copy; false.
bool copy_failed(Failure failure) {
  if (!failed(checked.failure)) checked.failure = failure;
  return false;
}

bool copy_failed(Step step) { return copy_failed(failure_at(step)); }

// A file with other names would lose them to the rename, and a write-
// protected one keeps its contents, as it did on DOS, although the
// directory would let a rename replace it.
bool start_copy(MemoFile& memo) {
  if (memo.stream.has_other_links() || !file_is_writable(checked.target)) {
    return copy_failed(Step::memo_not_replaced);
  }
  if (!remove_leftover(checked.temporary)) return copy_failed(Step::copy_not_made);
  note_temporary_file(checked.temporary);
  if (!checked.copy.open_file(checked.temporary, 'n')) {
    forget_temporary_file();
    return copy_failed(Step::copy_not_made);
  }
  checked.copying = true;
  return true;
}

// Copies the memo file's bytes up to offset as they are; false on failure.
// A file that another program made shorter no longer holds them.
bool copy_unchanged(MemoFile& memo, long long offset) {
  if (offset > checked.copied_to &&
      !memo.stream.copy_bytes_to(checked.copied_to, offset, checked.copy)) {
    return copy_failed(unless_changed(Step::copy_not_written));
  }
  checked.copied_to = offset;
  return true;
}

// The line read last gives way to length bytes of text and then the last
// kept_end bytes of the line as they are on disk (its line end, or none).
void change_checked_line(MemoFile& memo, const char* text, int16_t length, int kept_end) {
  if (failed(checked.failure)) return;
  if (!checked.copying && !start_copy(memo)) return;
  long long line_end = memo.stream.offset();
  if (!copy_unchanged(memo, memo.stream.line_offset())) return;
  checked.copy.write_text(text, static_cast<std::size_t>(length));
  checked.copied_to = line_end - kept_end;
  copy_unchanged(memo, line_end);
}

// The copy is complete, and the memo file locked: the records appended
// since the scan ended go over too, then the copy takes the file's place.
// Each step names itself on failure; false then.
bool replace_with_copy(MemoFile& memo) {
  while (memo.stream.read_line(memo.line, LINE_BUFFER_SIZE) > 0) {
  }
  if (memo.stream.failed()) return copy_failed(memo_reading_failure(memo));
  if (!copy_unchanged(memo, memo.stream.offset())) return false;
  if (!checked.copy.flush()) return copy_failed(Step::copy_not_written);
  if (!memo.stream.copy_attributes_to(checked.copy)) return copy_failed(Step::memo_not_replaced);
  if (!checked.copy.sync() || !checked.copy.close_file())
    return copy_failed(Step::copy_not_written);
  // An editor may have saved the file by a rename while the check waited.
  if (!memo.stream.names_file(checked.target) || !rename_file(checked.temporary, checked.target)) {
    return copy_failed(Step::memo_not_replaced);
  }
  forget_temporary_file();
  return true;
}

}  // namespace

Failure open_memo_for_reading(MemoFile& memo, const MemoPath& path) {
  return open_trusted(memo, path, 'r', Step::memo_not_read);
}

bool read_memo_line(MemoFile& memo, MemoLine& line) {
  // Once there is a copy, unchanged lines go into it from the read buffer
  // before it is read again (a line across its end comes this way), so that
  // they are read once and the disk writes them back while the scan goes on.
  if (memo.checked && checked.copying && !failed(checked.failure))
    copy_unchanged(memo, memo.stream.offset());
  int16_t length = memo.stream.read_line(memo.line, LINE_BUFFER_SIZE);
  if (length == 0) return false;
  line.text = memo.line;
  line.ends_line = memo.line[length - 1] == '\n';
  line.length = static_cast<int16_t>(line.ends_line ? length - 1 : length);
  line.holds_nul = std::memchr(memo.line, '\0', static_cast<std::size_t>(line.length)) != nullptr;
  if (memo.checked) {
    // A piece with no line end stays in the copy unless it is changed, and
    // leaves its line open.
    checked.open_line_end_before = checked.open_line_end;
    if (!line.ends_line) checked.open_line_end = memo.stream.offset();
  }
  return true;
}

Failure memo_reading_failure(const MemoFile& memo) {
  if (!memo.stream.failed()) return NO_FAILURE;
  return {Step::memo_read_failed, memo.stream.error(), nullptr};
}

Failure memo_file_modified(const MemoFile& memo, UtcTime& modified) {
  if (memo.stream.modified(modified)) return NO_FAILURE;
  return failure_at(Step::memo_not_read);
}

void close_memo(MemoFile& memo) { memo.stream.close_file(); }

namespace {

Failure open_appending(MemoFile& memo, const MemoPath& path) {
  Failure failure = open_trusted(memo, path, 'a', Step::memo_not_writable);
  // A missing file is made by the open: missing here is another failure.
  if (failure.step == Step::memo_missing) return failure_at(Step::memo_not_writable);
  return failure;
}

}  // namespace

Failure open_memo_for_appending(MemoFile& memo, const MemoPath& path) {
  // A run that stores nothing leaves no file behind (a mistyped option is
  // memo entry); one that could not make it says so before anything is typed.
  memo.to_make = {nullptr, nullptr};
  join_path(memo.path, path);
  NameStatus status;
  if (name_status(memo.path, status) || last_error() != ENOENT) return open_appending(memo, path);
  if (!file_is_writable(path.directory)) return failure_at(Step::memo_not_writable);
  memo.to_make = path;
  return NO_FAILURE;
}

Failure append_memo_record(MemoFile& memo, const char* record, int16_t length, LockWait wait) {
  if (memo.to_make.name != nullptr) {
    Failure failure = open_appending(memo, memo.to_make);
    if (failed(failure)) return failure;
    memo.to_make = {nullptr, nullptr};
  }
  if (memo.stream.append_record(record, static_cast<std::size_t>(length), lock_wait_ms(wait)))
    return NO_FAILURE;
  if (last_error() == LOCK_HELD && wait == LockWait::none) return {Step::memo_busy, 0, nullptr};
  return failure_at(Step::memo_not_appended);
}

void place_copy(const char* target, char* directory, char* temporary) {
  // "." and TEMP_FILE_NAME for a name in the current directory; the
  // directory without its slash, unless it is the root.
  const char* slash = std::strrchr(target, '/');
  int length = slash == nullptr ? 0 : static_cast<int>(slash - target) + 1;
  std::snprintf(temporary, PATH_SIZE, "%.*s%s", length, target, TEMP_FILE_NAME);
  if (length == 0)
    std::strcpy(directory, ".");
  else
    std::snprintf(directory, PATH_SIZE, "%.*s", length > 1 ? length - 1 : 1, target);
}

Failure open_memo_for_check(MemoFile& memo, const MemoPath& path) {
  join_path(memo.path, path);
  memo.checked = true;
  NameStatus status = {};
  Failure refused = refuse_untrusted_link(memo.path, status);
  if (failed(refused)) return refused;
  checked.copying = false;
  checked.failure = NO_FAILURE;
  checked.copied_to = 0;
  checked.open_line_end = checked.open_line_end_before = -1;
  bool found = follow_links(memo.path, checked.target, sizeof checked.target);
  if (!found && last_error() != ENOENT) return failure_at(Step::memo_read_failed);
  if (!found) std::strcpy(checked.target, memo.path);
  place_copy(checked.target, checked.directory, checked.temporary);

  // Two checks at once would each replace the other's result.
  LockResult lock = lock_daily_check(checked.directory);
  if (lock == LockResult::held_elsewhere) return {Step::check_running, 0, nullptr};
  if (lock == LockResult::failed) return failure_at(Step::memo_not_locked);
  // A copy left by a broken run is of no use; one that cannot go is told
  // only if a copy is needed.
  remove_leftover(checked.temporary);

  if (!found) return {Step::memo_missing, 0, nullptr};
  if (!memo.stream.open_file(checked.target, 'r')) return missing_or(Step::memo_read_failed);
  if (!same_link(memo.path, status)) {
    Failure changed = failure_at(Step::memo_read_failed);
    memo.stream.close_file();
    return changed;
  }
  // What the check reads must still be there when it replaces the file.
  memo.stream.watch_for_changes();
  return NO_FAILURE;
}

void replace_checked_line(MemoFile& memo, const char* record, int16_t length) {
  change_checked_line(memo, record, length, memo.stream.line_end_length());
}

void delete_checked_line(MemoFile& memo) {
  long long start = memo.stream.line_offset();
  long long end = memo.stream.offset();
  // Whether a piece of the same line before this one stays in the copy. A
  // piece with no line end moved the open line's end to its own when read.
  bool continues = checked.open_line_end == end ? checked.open_line_end_before == start
                                                : checked.open_line_end == start;
  int line_end = memo.stream.line_end_length();
  if (line_end == 0) checked.open_line_end = continues ? end : -1;
  change_checked_line(memo, "", 0, continues ? line_end : 0);
}

bool checked_memo_unchanged(MemoFile& memo) {
  if (memo.stream.holds_what_was_read()) return true;
  return copy_failed(unless_changed(Step::memo_read_failed));
}

Failure finish_memo_check(MemoFile& memo, LockWait wait) {
  // A copy cut short by a read error must not replace the memo file.
  if (memo.stream.failed()) copy_failed(memo_reading_failure(memo));
  if (checked.copying && !failed(checked.failure)) {
    if (!memo.stream.lock(lock_wait_ms(wait))) {
      if (last_error() == LOCK_HELD && wait == LockWait::none) return {Step::memo_busy, 0, nullptr};
      copy_failed(unless_changed(Step::memo_not_locked));
    } else if (replace_with_copy(memo)) {
      Failure synced =
          sync_directory(checked.directory) ? NO_FAILURE : failure_at(Step::memo_not_synced);
      memo.stream.close_file();
      return synced;
    }
  }
  if (checked.copying) {
    checked.copy.close_file();
    remove_temporary_file();
  }
  memo.stream.close_file();
  return checked.failure;
}

void watch_memo_for_changes(MemoFile& memo) { memo.stream.watch_for_changes(); }

Failure memo_changed_while_read(MemoFile& memo) {
  if (memo.stream.holds_what_was_read() && memo.stream.names_file(memo.path)) return NO_FAILURE;
  return failure_at(Step::memo_read_failed);
}
