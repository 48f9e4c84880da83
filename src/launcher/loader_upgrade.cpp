/*
 * Copies a profile into memory before deleting it, so a file that cannot be read is also never
 * removed.
 */
#include "launcher/loader_upgrade.h"

#include <system_error>

#include "core/fs_util.h"

namespace vorn {

Result<ProfileBackup> backup_and_remove_profile(const std::filesystem::path& path, bool remove) {
  ProfileBackup backup{path, std::nullopt};
  auto bytes = core::read_file(path);
  if (!bytes) return backup;  // nothing to restore later
  if (remove) {
    std::error_code ec;
    // A file that vanished since the read leaves ec clear and is no error.
    std::filesystem::remove(path, ec);
    if (ec) return fail(io_error_text(ec));
  }
  backup.bytes = std::move(*bytes);
  return backup;
}

}  // namespace vorn
