/*
 * Shrinks a view of the unwritten bytes until none remain.
 */
#include "core/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace vorn::core {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      // Nothing was taken, so the same bytes go again.
      if (errno == EINTR) continue;
      return false;
    }
    // After 4 of 10 bytes, 6 remain.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace vorn::core
