#pragma once
// A loader upgrade reinstalls a version's loader profile from scratch: the old version
// document is kept in memory first, so it can be put back when the reinstall fails.
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace vorn {

struct ProfileBackup {
  std::filesystem::path path;
  std::optional<std::string> bytes;  // none when the file could not be read
};

// Reads the whole file and, with remove, deletes it. Only a failed deletion is an error.
Result<ProfileBackup> backup_and_remove_profile(const std::filesystem::path& path, bool remove);

}  // namespace vorn
