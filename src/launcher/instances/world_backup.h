#pragma once
// The worlds of an instance packed into one ZIP archive in <game>/backups before a copy that
// follows snapshots changes its version, so a world the new version damages can be put back.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/archive.h"
#include "core/result.h"
#include "core/timefmt.h"

namespace vorn {

// True when <game>/saves holds a folder, or a link to one (a world kept elsewhere). Never fails.
bool list_world_folders(const std::filesystem::path& game_dir);

// Adds everything below folder to the archive: "saves/" + the path relative to base, a
// directory entry before its contents, in listing order; links are left out (only the links
// that are worlds themselves, directly in saves, are entered, as list_world_folders counts
// them), and so are files whose relative path ends with "session.lock".
Result<void> zip_folder_tree(core::ZipWriter& zip, const std::filesystem::path& base,
                             const std::filesystem::path& folder, bool enter_linked_worlds = false);

// "worlds-<local %Y-%m-%d_%H-%M-%S>-<version>.zip", the version kept to ASCII letters, digits,
// "-" and ".", anything else as "_".
std::string world_backup_name(core::SystemTime started, std::string_view version_id);

// Writes <game>/backups/<name> through "<name>.part" and answers its path, or none when the
// instance has no world. A backup never replaces another one: a name taken already (two
// backups in the same second) gets "-2", "-3", ... before ".zip". Failures while writing are
// "Не удалось сохранить копию миров: " and the cause.
Result<std::optional<std::filesystem::path>> backup_worlds(const std::filesystem::path& game_dir,
                                                           std::string_view version_id,
                                                           core::SystemTime started);

inline constexpr std::string_view kBackupFailedPrefix = "Не удалось сохранить копию миров: ";

}  // namespace vorn
