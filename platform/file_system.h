#pragma once
// Directory-level file work: the daily-check lock, links, the temporary
// file's life, rename, directory sync, the standard streams at start-up,
// and the reason of the last failure.

#include <cstddef>

// Opens any of descriptors 0, 1 and 2 that the program was started without
// on /dev/null, so that no file it opens takes its place, and ignores
// SIGXFSZ, so that a file-size limit fails a write instead of killing the
// program. Called first thing.
void protect_standard_streams();

enum class LockResult { taken, held_elsewhere, failed };

// Takes, without waiting, the lock that only one run at a time can hold on
// the file with device and inode: a file named for them, "NAME-DEVICE-
// INODE.lock" (hexadecimal), under $XDG_RUNTIME_DIR, else under
// /run/user/UID when it exists, where only the user can open it; where
// neither is, directory itself (the file's own). lock is the caller's: -1,
// or a lock taken before, let go first; held until release_run_lock or the
// program's end.
LockResult take_run_lock(const char* name, const char* directory, unsigned long long device,
                         unsigned long long inode, int& lock);
void release_run_lock(int& lock);

// Decides whether a link owned by owner (a user id) may be followed.
using LinkJudge = bool (*)(unsigned owner);

// A name resolved once, each link on the way judged as it was read: the
// directory that holds what it leads to, open, and the name there. It is
// opened there (TextStream::open_resolved, Directory::open_directory)
// without following a link, and must be the one found.
struct ResolvedName {
  int directory;              // a descriptor of the directory; -1 when none
  char name[256];             // the name in it; "." for the directory itself
  char path[4096];            // the path to it, no link on it, for the names beside it
  bool exists;                // false: nothing has that name (yet)
  bool is_directory;          // what was found is a directory
  bool dangling;              // nothing found, and the name is what a last link names
  unsigned long long device;  // what was found, when it exists
  unsigned long long inode;
  unsigned link_owner;  // after UNTRUSTED_LINK: whose the link is
};

// Resolves name, asking judge about every link of the chain (in the
// directories on the way and in a link's text too) before it is followed:
// UNTRUSTED_LINK when one is refused, its owner kept in link_owner. False
// when it cannot be resolved (the reason kept); a missing last name is no
// failure. A name that ends in "." or "/" leads to the directory itself.
bool resolve_name(const char* name, LinkJudge judge, ResolvedName& resolved);

// Closes the directory; the rest stays readable.
void release_name(ResolvedName& resolved);

// For platform/'s own use: opens the resolved file with flags, a link in
// its place never followed (FILE_CHANGED then, as when it is another file
// than the one found); -1 with the reason kept.
int open_resolved_file(const ResolvedName& resolved, int flags, unsigned mode);

// The user the program runs as.
unsigned running_user();

// The login name of user, or its number when it has none, into name.
void user_name(unsigned user, char* name, std::size_t size);

// For platform/'s own use: takes an exclusive lock on fd, trying again for
// at most wait_ms milliseconds (0: once) while another process holds it;
// LOCK_HELD when it still does.
bool lock_within(int fd, int wait_ms);

// Removes what a broken run left under name, a file or a link; anything
// else (a directory, a FIFO, a device) is left alone and refused. True when
// nothing is left.
bool remove_leftover(const char* name);

// The temporary file named name may exist from now until it is forgotten
// (it took the memo file's place, or is gone).
void note_temporary_file(const char* name);
void forget_temporary_file();
// Removes it and forgets it; async-signal-safe, for a signal handler too.
void remove_temporary_file();

// Renames from over to in one atomic step.
bool rename_file(const char* from, const char* to);

// True when the running user may write name (the file stays write-
// protected for a run that could only replace it by a rename).
bool file_is_writable(const char* name);

// Makes directory the current one, for every later file operation.
bool change_directory(const char* directory);

// Syncs directory, so that a rename or a new file in it is on disk.
bool sync_directory(const char* directory);

// The same for an open directory; a file system that cannot sync a
// directory (EINVAL, ENOTSUP) has nothing to sync.
bool sync_open_directory(int fd);

// The errno of the last failed platform call, or one of the failures of
// its own below; what it means to the user is decided above.
int last_error();

// For platform/'s own use: keeps error for last_error. False, so that a
// failure can be returned as it is kept.
bool keep_error(int error);

// For platform/'s own use: writes every byte to fd, retrying interrupted
// and short writes; false on the first other failure, errno kept.
// Async-signal-safe.
bool write_all(int fd, const char* bytes, std::size_t length);

constexpr int NOT_A_REGULAR_FILE = -1;
constexpr int HAS_OTHER_LINKS = -2;
constexpr int OWNER_NOT_KEPT = -3;
constexpr int FILE_CHANGED = -4;
constexpr int LOCK_HELD = -5;
constexpr int UNTRUSTED_LINK = -6;
