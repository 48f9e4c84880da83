#pragma once
// Where the launcher keeps its data and its game folder, how much room is left there, and the
// path and volume routines the game-folder move builds on.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/result.h"

namespace vorn {

struct AccountVault {
  bool encrypted = true;
  bool portable = false;
  bool other_computers = false;
  bool unreadable = false;
};

struct StorageInfo {
  bool portable = false;
  bool portable_blocked = false;
  std::string data_root;
  std::string games_root;
  bool is_default = false;
  std::optional<std::uint64_t> free_bytes;
  AccountVault vault;
  bool moving = false;
  // The chosen game folder lies on a disk that is gone; the player may choose another one.
  bool games_root_missing = false;
};

// Members in order: portable, portableBlocked, dataRoot, gamesRoot, isDefault, freeBytes,
// vault {encrypted, portable, otherComputers, unreadable}, moving, gamesRootMissing.
nlohmann::ordered_json storage_info_to_json(const StorageInfo& info);

// Set while a game-folder move runs (also StorageInfo.moving).
extern std::atomic<bool> storage_move_running;
extern std::atomic<bool> storage_move_cancel_requested;

// Answers also while the game folder is unavailable (gamesRootMissing, no free bytes).
Result<StorageInfo> gather_storage_info();

// The comparison key of a path: no verbatim prefix, no trailing separators. Linux paths are
// case-sensitive, so letter case is kept (MC and mc are two folders).
std::string storage_path_key(const std::filesystem::path& path);
// The nearest existing ancestor canonicalised, with the missing components appended again.
std::filesystem::path normalize_storage_path(const std::filesystem::path& path);
bool storage_paths_equal(const std::filesystem::path& a, const std::filesystem::path& b);
// Strictly inside (a path is not inside itself).
bool path_is_inside(const std::filesystem::path& path, const std::filesystem::path& folder);
// Missing, or a folder without entries.
bool folder_is_free(const std::filesystem::path& path);

struct VolumeFree {
  std::string key;  // the same key means the same volume
  std::uint64_t free_bytes = 0;
};
std::optional<VolumeFree> volume_free_bytes(const std::filesystem::path& path);

}  // namespace vorn
