#pragma once
// Work on the names of one directory, never through a link: the directory
// a name was resolved to (resolve_name, platform/file_system.h) made when
// missing and opened where it was found, its entries listed, a file's bytes
// read, a file replaced by a synced temporary one renamed over it, a name
// removed, the directory synced. A member that fails returns false with the reason kept
// for last_error (platform/file_system.h).

#include <cstddef>

#include "platform/file_system.h"

// Makes path absolute, against the current directory, into out.
bool absolute_path(const char* path, char* out, std::size_t size);

// Makes the directory resolved found missing, with mode (the umask not
// applied), in the directory it was resolved in; resolved then names it.
bool make_directory(ResolvedName& resolved, unsigned mode);

// What an entry of a directory is, its link not followed.
enum class EntryKind { regular, directory, link, other };

class Directory {
 public:
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  // Opens the directory resolved found, in the directory it was found in,
  // never through a link: FILE_CHANGED when another has its name now.
  // resolved must outlive the directory; its own descriptor may be released.
  bool open_directory(const ResolvedName& resolved);
  void close_directory();

  // Lists the entries: start, then one name at a time until nullptr (the
  // end, or a failure that last_error tells; 0 at the end). "." and ".."
  // are left out. The name is valid until the next call.
  bool start_listing();
  const char* next_entry(EntryKind& kind);

  // Reads the regular file name, never through a link (ELOOP) and never
  // waiting on a FIFO (NOT_A_REGULAR_FILE), into buffer: at most size
  // bytes, length set; whole false when the file holds more.
  bool read_file(const char* name, char* buffer, std::size_t size, std::size_t& length,
                 bool& whole);

  // Writes length bytes into a new file named temporary (mode 0600, made
  // exclusively, a regular file of that name left by a broken run removed
  // first), syncs and closes it, then renames it over name in one atomic
  // step. On failure nothing is left under temporary, and name is as it
  // was. The directory itself is not synced: see sync.
  bool replace_file(const char* name, const char* temporary, const char* bytes, std::size_t length);

  // Removes name, a file (never a directory).
  bool remove_file(const char* name);

  // Syncs the directory, so that its renames and removals are on disk.
  bool sync();

 private:
  int fd_ = -1;
  const char* path_ = nullptr;
  void* listing_ = nullptr;  // a DIR*, while listing
};

// What tells a file's content apart from before: it changed when any
// member did. exists false when there is no such file.
struct FileIdentity {
  bool exists;
  unsigned long long device;
  unsigned long long inode;
  long long size;
  long long modified_ns;
  long long changed_ns;
};

// The identity of the file name leads to, its links followed.
FileIdentity file_identity(const char* name);

inline bool same_identity(const FileIdentity& a, const FileIdentity& b) {
  return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.changed_ns == b.changed_ns;
}
