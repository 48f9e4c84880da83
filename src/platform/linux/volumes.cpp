// Free space, identity and kind of the file system holding a path.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"

namespace vorn::platform {

namespace {

// The path, or its nearest existing ancestor (a folder that is not created yet lands on the
// volume of that ancestor), and its stat.
Result<fs::path> nearest_existing(const fs::path& path, struct stat& st) {
  std::error_code ec;
  fs::path p = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
  if (ec) return fail(io_error_text(ec));
  p = p.lexically_normal();
  while (::stat(p.c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return fail(last_io_error_text());
    fs::path parent = p.parent_path();
    if (parent == p) return fail(last_io_error_text());
    p = parent;
  }
  return p;
}

constexpr std::array<std::string_view, 22> kSystemFileSystems = {
    "devtmpfs",   "proc",    "sysfs",      "devpts",    "cgroup",      "cgroup2",
    "debugfs",    "tracefs", "securityfs", "bpf",       "pstore",      "efivarfs",
    "configfs",   "fusectl", "mqueue",     "hugetlbfs", "binfmt_misc", "autofs",
    "rpc_pipefs", "nsfs",    "ramfs",      "selinuxfs"};

}  // namespace

bool is_system_file_system(const fs::path& path) {
  struct stat st {};
  if (!nearest_existing(path, st)) return false;
  const std::string device =
      std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
  std::ifstream mounts("/proc/self/mountinfo");
  std::string line;
  // "36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw": the device is the
  // third field, the type follows the " - ".
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev;
    if (!(fields >> id >> parent >> dev) || dev != device) continue;
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    for (std::string_view system : kSystemFileSystems)
      if (type == system) return true;
    return false;
  }
  return false;
}

Result<VolumeInfo> volume_info(const fs::path& path) {
  struct stat st {};
  const fs::path p = TRY(nearest_existing(path, st));
  struct statvfs vfs {};
  if (::statvfs(p.c_str(), &vfs) != 0) return fail(last_io_error_text());
  VolumeInfo info;
  info.free_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  info.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  info.volume_id = static_cast<std::uint64_t>(st.st_dev);
  return info;
}

}  // namespace vorn::platform
