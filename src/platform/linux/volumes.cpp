// Free space and identity of the file system holding a path.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>

#include "platform/platform.h"

namespace vorn::platform {

Result<VolumeInfo> volume_info(const fs::path& path) {
  std::error_code ec;
  fs::path p = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
  if (ec) return fail(io_error_text(ec));
  p = p.lexically_normal();
  struct stat st {};
  // A folder that is not created yet lands on the volume of its nearest existing ancestor.
  while (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return fail(last_io_error_text());
    fs::path parent = p.parent_path();
    if (parent == p) return fail(last_io_error_text());
    p = parent;
  }
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return fail(last_io_error_text());
  VolumeInfo info;
  info.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  info.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  info.volume_id = static_cast<std::uint64_t>(st.st_dev);
  return info;
}

}  // namespace vorn::platform
