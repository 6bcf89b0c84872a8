#pragma once
// Writing a whole buffer to a descriptor. Internal to platform/.

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// Writes every byte, retrying interrupted and short writes; false on the
// first other failure, errno kept.
inline bool write_all(int fd, const char* bytes, std::size_t length) {
  while (length > 0) {
    ssize_t written = write(fd, bytes, length);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}
