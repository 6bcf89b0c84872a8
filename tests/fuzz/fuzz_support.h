#pragma once
// What the fuzz targets share: the DOS text transform that a read and
// rewrite must produce, a scratch directory, and whole-file helpers.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace fuzz {

// The bytes of a file as the text streams read it and write it back: up to
// the first 0x1A; CR LF kept, a lone LF becomes CR LF; every other byte,
// a lone CR or a NUL among them, stays as it is.
inline std::string dos_text_as_rewritten(const uint8_t* data, std::size_t size) {
  std::string out;
  out.reserve(size + size / 8);
  std::size_t plain = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < size; ++i) {
    uint8_t c = data[i];
    if (c != '\n' && c != '\r' && c != 0x1A) continue;
    out.append(reinterpret_cast<const char*>(data) + plain, i - plain);
    plain = i + 1;
    if (c == 0x1A) return out;
    if (c == '\r' && (i + 1 == size || data[i + 1] != '\n')) {
      out += '\r';
      continue;
    }
    if (c == '\r') plain = ++i + 1;
    out += "\r\n";
  }
  out.append(reinterpret_cast<const char*>(data) + plain, size - plain);
  return out;
}

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// Makes a fresh directory under TMPDIR (or /tmp) the current directory, once.
inline void enter_scratch_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/scadorin-fuzz-XXXXXX";
  check(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
  check(chdir(pattern.c_str()) == 0, "cannot enter the scratch directory");
}

inline void write_whole_file(const char* name, const uint8_t* data, std::size_t size) {
  int fd = open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd >= 0, "cannot create the input file");
  while (size > 0) {
    ssize_t written = write(fd, data, size);
    check(written > 0, "cannot write the input file");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  close(fd);
}

inline std::string read_whole_file(const char* name) {
  int fd = open(name, O_RDONLY | O_CLOEXEC);
  check(fd >= 0, "cannot open the output file");
  std::string bytes;
  char block[65536];
  ssize_t got;
  while ((got = read(fd, block, sizeof block)) > 0)
    bytes.append(block, static_cast<std::size_t>(got));
  check(got == 0, "cannot read the output file");
  close(fd);
  return bytes;
}

inline bool file_exists(const char* name) { return access(name, F_OK) == 0; }

}  // namespace fuzz
