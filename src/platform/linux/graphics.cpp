/*
 * Looks for a GPU render node this process can really open for reading and writing, as a listed
 * one may deny access.
 */
#include <fcntl.h>
#include <unistd.h>

#include "platform/platform.h"

namespace vorn::platform {

bool gpu_render_node_available(const fs::path& dri_dir) {
  std::error_code ec;
  // A missing or unreadable folder ends as false.
  for (fs::directory_iterator it(dri_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with("renderD")) continue;
    const int fd = ::open(it->path().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    ::close(fd);
    return true;
  }
  return false;
}

}  // namespace vorn::platform
