/*
 * Copies servers.dat from one game folder to another, but leaves the target alone when anything
 * already sits at that path, even a dangling link, since symlink_status does not follow links.
 */
#include "launcher/transfer_servers.h"

#include "core/fs_util.h"

namespace vorn {

namespace fs = std::filesystem;

ServerListCounts transfer_server_counts(const fs::path&, const fs::path&) {
  return {};
}

Result<std::uint32_t> transfer_servers(const fs::path& source, const fs::path& target) {
  const fs::path from = source / "servers.dat";
  const fs::path to = target / "servers.dat";
  std::error_code ec;
  if (!core::is_file_following(from) || fs::exists(fs::symlink_status(to, ec))) return 0u;
  auto bytes = TRY(core::read_file(from));
  TRY(core::write_file_atomic(to, bytes, "servers.dat.tmp"));
  return 0u;
}

}  // namespace vorn
