#include "store/memo_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_system.h"
#include "store/trusted_links.h"

namespace {

// The path open takes: the name alone in the current directory.
void join_path(char* file, const MemoPath& path) {
  bool here = std::strcmp(path.directory, ".") == 0;
  std::snprintf(file, PATH_SIZE, "%s%s%s", here ? "" : path.directory, here ? "" : "/", path.name);
}

Failure missing_or(Step step) {
  return last_error() == ENOENT ? Failure{Step::memo_missing, 0, nullptr} : failure_at(step);
}

constexpr int LOCK_WAIT_MS = LOCK_WAIT_SECONDS * 1000;

// The one lock sequence of every change: attempt(0) tries without waiting;
// when another program holds the lock, tell says so and attempt waits.
template <typename Attempt>
Failure waiting_if_busy(Attempt attempt, TellWaiting tell) {
  Failure failure = attempt(0);
  if (failure.step != Step::memo_busy) return failure;
  tell(failure_words(Step::memo_busy));
  return attempt(LOCK_WAIT_MS);
}

// Resolves the memo file's path once, every link of the chain judged.
Failure resolve_memo(MemoFile& memo, const MemoPath& path, Step failed_step) {
  join_path(memo.path, path);
  memo.checked = false;
  // A directory is no memo file, though its name resolves.
  if (resolve_trusted(memo.path, memo.file) && (!memo.file.is_directory || !keep_error(EISDIR))) {
    place_copy(memo.file.path, memo.directory, memo.temporary);
    return NO_FAILURE;
  }
  int error = last_error();
  release_name(memo.file);
  keep_error(error);
  if (error != UNTRUSTED_LINK) return missing_or(failed_step);
  char owner[64];
  user_name(memo.file.link_owner, owner, sizeof owner);
  return {Step::link_not_trusted, 0, link_owner_words(owner)};
}

// Another file took the name between its resolution and the open (a
// check's copy renamed over it, mostly): the name is resolved again, a
// few times.
bool resolve_again(int error, int tries) {
  constexpr int OPEN_TRIES = 5;
  return error == FILE_CHANGED && tries < OPEN_TRIES;
}

// Opens the memo file in mode, a link followed only when it is trusted.
Failure open_trusted(MemoFile& memo, const MemoPath& path, char mode, Step failed_step) {
  for (int tries = 1;; ++tries) {
    Failure failure = resolve_memo(memo, path, failed_step);
    if (failed(failure)) return failure;
    bool opened = memo.stream.open_resolved(memo.file, mode);
    int error = last_error();
    release_name(memo.file);
    keep_error(error);
    if (opened) return NO_FAILURE;
    if (!resolve_again(error, tries)) return missing_or(failed_step);
  }
}

// A step that failed because another program changed the memo file is
// told as the file that cannot be replaced, with that reason.
Step unless_changed(Step step) {
  return last_error() == FILE_CHANGED ? Step::memo_not_replaced : step;
}

// Keeps the first failure of the copy; false.
bool copy_failed(CheckedCopy& checked, Failure failure) {
  if (!failed(checked.failure)) checked.failure = failure;
  return false;
}

bool copy_failed(CheckedCopy& checked, Step step) { return copy_failed(checked, failure_at(step)); }

// A file with other names would lose them to the rename, and a write-
// protected one keeps its contents, as it did on DOS, although the
// directory would let a rename replace it.
bool start_copy(MemoFile& memo) {
  CheckedCopy& checked = memo.check;
  if (memo.stream.has_other_links() || !file_is_writable(memo.file.path)) {
    return copy_failed(checked, Step::memo_not_replaced);
  }
  if (!remove_leftover(memo.temporary)) return copy_failed(checked, Step::copy_not_made);
  note_temporary_file(memo.temporary);
  if (!checked.copy.open_file(memo.temporary, 'n')) {
    forget_temporary_file();
    return copy_failed(checked, Step::copy_not_made);
  }
  checked.copying = true;
  return true;
}

// Copies the memo file's bytes up to offset as they are; false on failure.
// A file that another program made shorter no longer holds them.
bool copy_unchanged(MemoFile& memo, long long offset) {
  CheckedCopy& checked = memo.check;
  if (offset > checked.copied_to &&
      !memo.stream.copy_bytes_to(checked.copied_to, offset, checked.copy)) {
    return copy_failed(checked, unless_changed(Step::copy_not_written));
  }
  checked.copied_to = offset;
  return true;
}

// The line read last gives way to length bytes of text and then the last
// kept_end bytes of the line as they are on disk (its line end, or none).
void change_checked_line(MemoFile& memo, const char* text, int16_t length, int kept_end) {
  CheckedCopy& checked = memo.check;
  if (failed(checked.failure)) return;
  if (!checked.copying && !start_copy(memo)) return;
  long long line_end = memo.stream.offset();
  if (!copy_unchanged(memo, memo.stream.line_offset())) return;
  checked.copy.write_text(text, static_cast<std::size_t>(length));
  checked.copied_to = line_end - kept_end;
  copy_unchanged(memo, line_end);
}

// The copy is complete, and the memo file locked: the records appended
// since the scan ended go over too, and a 0x1A that ends the text with
// what follows it, then the copy takes the file's place. Each step names
// itself on failure; false then.
bool replace_with_copy(MemoFile& memo) {
  CheckedCopy& checked = memo.check;
  while (memo.stream.read_line(memo.line, LINE_BUFFER_SIZE) > 0) {
  }
  if (memo.stream.failed()) return copy_failed(checked, memo_reading_failure(memo));
  if (!copy_unchanged(memo, memo.stream.offset())) return false;
  long long kept_end;
  if (!memo.stream.kept_end(kept_end)) return copy_failed(checked, Step::memo_read_failed);
  if (!copy_unchanged(memo, kept_end)) return false;
  if (!checked.copy.flush()) return copy_failed(checked, Step::copy_not_written);
  if (!memo.stream.copy_attributes_to(checked.copy))
    return copy_failed(checked, Step::memo_not_replaced);
  if (!checked.copy.sync() || !checked.copy.close_file())
    return copy_failed(checked, Step::copy_not_written);
  // An editor may have saved the file by a rename while the check waited.
  if (!memo.stream.names_file(memo.file.path) || !rename_file(memo.temporary, memo.file.path)) {
    return copy_failed(checked, Step::memo_not_replaced);
  }
  forget_temporary_file();
  return true;
}

}  // namespace

Failure open_memo_for_reading(MemoFile& memo, const MemoPath& path) {
  return open_trusted(memo, path, 'r', Step::memo_not_read);
}

bool read_memo_line(MemoFile& memo, MemoLine& line) {
  CheckedCopy& checked = memo.check;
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

// A record that goes in through a replacement found a copy in its place:
// a daily check's at work, or one a broken run left. Only while no check
// holds the file's lock is it a leftover, and removed; true then.
bool removed_leftover(MemoFile& memo) {
  unsigned long long device;
  unsigned long long inode;
  int lock = -1;
  bool removed =
      memo.stream.identity(device, inode) &&
      take_run_lock(CHECK_LOCK_NAME, memo.directory, device, inode, lock) == LockResult::taken &&
      remove_leftover(memo.temporary);
  release_run_lock(lock);
  keep_error(EEXIST);
  return removed;
}

Failure open_appending(MemoFile& memo, const MemoPath& path) {
  Failure failure = open_trusted(memo, path, 'a', Step::memo_not_writable);
  // A missing file is made by the open: missing here is another failure.
  if (failure.step == Step::memo_missing) return failure_at(Step::memo_not_writable);
  memo.stream.replace_through(memo.temporary);
  return failure;
}

}  // namespace

Failure open_memo_for_appending(MemoFile& memo, const MemoPath& path) {
  // A run that stores nothing leaves no file behind (a mistyped option is
  // memo entry); one that could not make it says so before anything is typed.
  memo.to_make = {nullptr, nullptr};
  Failure failure = resolve_memo(memo, path, Step::memo_not_writable);
  if (failure.step == Step::memo_missing) return failure_at(Step::memo_not_writable);
  if (failed(failure)) return failure;
  bool exists = memo.file.exists;
  release_name(memo.file);
  if (exists) return open_appending(memo, path);
  // Made where the links lead, when the first memo is confirmed.
  if (!file_is_writable(memo.directory)) return failure_at(Step::memo_not_writable);
  memo.to_make = path;
  return NO_FAILURE;
}

Failure append_memo_record(MemoFile& memo, const char* record, int16_t length, TellWaiting tell) {
  if (memo.to_make.name != nullptr) {
    Failure failure = open_appending(memo, memo.to_make);
    if (failed(failure)) return failure;
    memo.to_make = {nullptr, nullptr};
  }
  return waiting_if_busy(
      [&](int wait_ms) -> Failure {
        if (memo.stream.append_record(record, static_cast<std::size_t>(length), wait_ms) ||
            (last_error() == EEXIST && removed_leftover(memo) &&
             memo.stream.append_record(record, static_cast<std::size_t>(length), wait_ms)))
          return NO_FAILURE;
        if (last_error() == LOCK_HELD && wait_ms == 0) return {Step::memo_busy, 0, nullptr};
        return failure_at(Step::memo_not_appended);
      },
      tell);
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
  CheckedCopy& checked = memo.check;
  checked.copying = false;
  checked.copied_to = 0;
  checked.open_line_end = checked.open_line_end_before = -1;
  for (int tries = 1;; ++tries) {
    checked.failure = checked.kept = NO_FAILURE;
    Failure failure = resolve_memo(memo, path, Step::memo_read_failed);
    memo.checked = true;
    if (failed(failure)) return failure;
    if (!memo.file.exists) {
      release_name(memo.file);
      // No check copies a file that is not there: a copy here is a broken
      // run's.
      remove_leftover(memo.temporary);
      return {Step::memo_missing, 0, nullptr};
    }

    // Two checks at once would each replace the other's result. A check
    // that cannot have the lock, or could not write what it changes, only
    // reports: no answer is asked for and then thrown away.
    LockResult lock = take_run_lock(CHECK_LOCK_NAME, memo.directory, memo.file.device,
                                    memo.file.inode, checked.lock);
    if (lock == LockResult::held_elsewhere)
      checked.kept = {Step::check_running, 0, nullptr};
    else if (lock == LockResult::failed)
      checked.kept = failure_at(Step::memo_not_locked);
    else if (!file_is_writable(memo.file.path))
      checked.kept = failure_at(Step::memo_not_writable);
    else if (!file_is_writable(memo.directory))
      checked.kept = failure_at(Step::directory_read_only);
    else
      // A copy left by a broken run is of no use; one that cannot go is
      // told only if a copy is needed.
      remove_leftover(memo.temporary);

    bool opened = memo.stream.open_resolved(memo.file, 'r');
    int error = last_error();
    release_name(memo.file);
    keep_error(error);
    if (opened) break;
    if (!resolve_again(error, tries)) return missing_or(Step::memo_read_failed);
  }
  // What the check reads must still be there when it replaces the file.
  // Its hash is made only before a question, as a check that asks none
  // saves nothing.
  checked.answers_ended = failed(checked.kept);
  if (!failed(checked.kept)) memo.stream.watch_status();
  return NO_FAILURE;
}

Failure memo_check_kept(const MemoFile& memo) { return memo.check.kept; }

void replace_checked_line(MemoFile& memo, const char* record, int16_t length) {
  change_checked_line(memo, record, length, memo.stream.line_end_length());
}

void delete_checked_line(MemoFile& memo) {
  CheckedCopy& checked = memo.check;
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

bool checked_memo_ready_to_ask(MemoFile& memo) {
  if (memo.check.answers_ended || memo.stream.hash_what_was_read()) return true;
  // Changed: to be read again, unless something else failed.
  if (last_error() != FILE_CHANGED) copy_failed(memo.check, Step::memo_read_failed);
  return false;
}

bool read_checked_memo_again(MemoFile& memo) {
  if (failed(memo.check.failure)) return false;
  if (memo.stream.read_again()) return true;
  return copy_failed(memo.check, Step::memo_read_failed);
}

void checked_memo_answers_ended(MemoFile& memo) {
  CheckedCopy& checked = memo.check;
  checked.answers_ended = true;
  // With no change made none will be: the file is left as it is.
  if (!checked.copying) memo.stream.stop_watching();
}

bool checked_memo_unchanged(MemoFile& memo) {
  // A check that only reports compares nothing: it writes nothing back.
  if (failed(memo.check.kept) || memo.stream.holds_what_was_read()) return true;
  return copy_failed(memo.check, unless_changed(Step::memo_read_failed));
}

Failure finish_memo_check(MemoFile& memo, TellWaiting tell) {
  CheckedCopy& checked = memo.check;
  // A copy cut short by a read error must not replace the memo file.
  if (memo.stream.failed()) copy_failed(checked, memo_reading_failure(memo));
  if (checked.copying && !failed(checked.failure)) {
    Failure locked = waiting_if_busy(
        [&](int wait_ms) -> Failure {
          if (memo.stream.lock(wait_ms)) return NO_FAILURE;
          if (last_error() == LOCK_HELD && wait_ms == 0) return {Step::memo_busy, 0, nullptr};
          return failure_at(unless_changed(Step::memo_not_locked));
        },
        tell);
    if (failed(locked)) {
      copy_failed(checked, locked);
    } else if (replace_with_copy(memo)) {
      Failure synced =
          sync_directory(memo.directory) ? NO_FAILURE : failure_at(Step::memo_not_synced);
      memo.stream.close_file();
      release_run_lock(checked.lock);
      return synced;
    }
  }
  if (checked.copying) {
    checked.copy.close_file();
    remove_temporary_file();
  }
  memo.stream.close_file();
  release_run_lock(checked.lock);
  return checked.failure;
}

void watch_memo_for_changes(MemoFile& memo) { memo.stream.watch_for_changes(); }

Failure memo_changed_while_read(MemoFile& memo) {
  if (memo.stream.holds_what_was_read() && memo.stream.names_file(memo.path)) return NO_FAILURE;
  return failure_at(Step::memo_read_failed);
}
