/*
 * Collects what the interface shows about the data and game folders, and supplies the path
 * comparisons the folder move relies on. gather_storage_info joins settings, the data root, free
 * space and the state of the accounts file into one StorageInfo, which storage_info_to_json writes
 * out. The path functions work in two steps: normalize_storage_path asks the disk and resolves
 * links, then the comparisons look at text alone, so callers normalise first.
 */
#include "launcher/app/storage_info.h"

#include <string_view>
#include <vector>

#include "core/json.h"
#include "launcher/accounts/accounts_file.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/storage.h"
#include "platform/platform.h"

namespace vorn {

// Held true by move_game_folder through a guard, and read by the launcher update, which refuses to
// install meanwhile.
std::atomic<bool> storage_move_running{false};
// Cleared when a move begins and polled between the pieces of a copy, so a cancel takes effect
// within one buffer.
std::atomic<bool> storage_move_cancel_requested{false};

namespace {

namespace fs = std::filesystem;

// Judges by name alone, without opening the file. Beside the own file, "a.dat" counts, while
// ".dat", "a.dat.bak" and "a.unreadable-1.dat" do not.
bool other_computer_entry(const fs::directory_entry& entry, const fs::path& own_file) {
  const fs::path& p = entry.path();
  if (p == own_file) return false;
  std::string name = p.filename().string();
  if (name.empty() || name == "..") return false;
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.substr(dot + 1) != "dat") return false;
  return name.find(".unreadable-") == std::string::npos;
}

}  // namespace

nlohmann::ordered_json storage_info_to_json(const StorageInfo& info) {
  nlohmann::ordered_json vault = nlohmann::ordered_json::object();
  vault["encrypted"] = info.vault.encrypted;
  vault["portable"] = info.vault.portable;
  vault["otherComputers"] = info.vault.other_computers;
  vault["unreadable"] = info.vault.unreadable;
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["portable"] = info.portable;
  out["portableBlocked"] = info.portable_blocked;
  out["dataRoot"] = info.data_root;
  out["gamesRoot"] = info.games_root;
  out["isDefault"] = info.is_default;
  out["freeBytes"] = core::nullable_json(info.free_bytes);
  out["vault"] = std::move(vault);
  out["moving"] = info.moving;
  out["gamesRootMissing"] = info.games_root_missing;
  return out;
}

Result<StorageInfo> gather_storage_info() {
  HomePersist settings = TRY(load_launcher_settings());
  // A folder on a disk that is gone is shown as it is, so the player can choose again.
  const GamesRootPlace place = locate_games_root(settings.minecraft_directory);
  // games_root_dir is asked only when the folder's disk is present; otherwise its failure would
  // leave the player with no information at all.
  const fs::path games =
      place.unavailable ? place.path : TRY(games_root_dir(settings.minecraft_directory));
  const DataRoot& root = resolve_data_root();
  StorageInfo info;
  info.portable = root.portable;
  info.portable_blocked = root.portable_blocked;
  info.data_root = strip_verbatim_prefix(root.path);
  info.games_root = strip_verbatim_prefix(games);
  info.games_root_missing = place.unavailable;
  // Both sides are normalised, so a default folder reached through a link still counts as the
  // default.
  info.is_default = storage_paths_equal(normalize_storage_path(games),
                                        normalize_storage_path(root.path / "minecraft"));
  // The volume that now lies where the folder was is not the folder's.
  if (!place.unavailable)
    if (auto volume = volume_free_bytes(games)) info.free_bytes = volume->free_bytes;
  {
    // Held over the search and the read, so both see the same state of the accounts folder.
    std::lock_guard lock(accounts_lock());
    AccountsLocation location = TRY(accounts_file_location());
    info.vault.portable = location.folder.has_value();
    if (location.folder) {
      std::error_code ec;
      fs::directory_iterator it(*location.folder, ec);
      // A folder that can't be listed leaves other_computers false instead of failing the whole
      // answer.
      if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
          if (ec) break;
          if (other_computer_entry(*it, location.file)) {
            info.vault.other_computers = true;
            break;
          }
        }
      }
    }
    info.vault.unreadable = !read_accounts_file(location.file).has_value();
    info.vault.encrypted = true;
  }
  info.moving = storage_move_running.load();
  return info;
}

std::string storage_path_key(const fs::path& path) {
  std::string key = strip_verbatim_prefix(path);
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  // A lone "/" keeps its slash, so the key of the root is never empty: "/games//" becomes
  // "/games", "/" stays.
  return key;
}

// If only /data exists, /data/a/b collects b, then a, canonicalises /data and appends them in
// reverse, giving /data/a/b again.
fs::path normalize_storage_path(const fs::path& path) {
  fs::path existing = path;
  std::vector<fs::path> missing;
  std::error_code ec;
  while (true) {
    if (fs::exists(fs::status(existing, ec))) break;
    // Stops at the root, or when a relative path has no parent left.
    if (!existing.has_parent_path() || existing.parent_path() == existing) break;
    fs::path name = existing.filename();
    // A trailing slash gives an empty name, which is not a component to restore.
    if (!name.empty()) missing.push_back(name);
    existing = existing.parent_path();
  }
  fs::path canon = fs::canonical(existing, ec);
  // If canonicalising fails, the path is kept as it was spelled.
  fs::path out = ec ? existing : fs::path(strip_verbatim_prefix(canon));
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) out /= *it;
  return out;
}

bool storage_paths_equal(const fs::path& a, const fs::path& b) {
  return storage_path_key(a) == storage_path_key(b);
}

bool path_is_inside(const fs::path& path, const fs::path& folder) {
  std::string p = storage_path_key(path);
  std::string f = storage_path_key(folder);
  if (f == "/") return p.size() > 1 && p.front() == '/';
  // The character after the prefix must be a slash: /data/games is inside /data, /database is not.
  // The root is handled above because its key already ends in one.
  return p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/';
}

bool folder_is_free(const fs::path& path) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (!ec) return it == fs::directory_iterator();
  // A listing error means free only if nothing is there. A regular file or an unreadable folder
  // exists, so it is not free.
  return !fs::exists(fs::status(path, ec));
}

std::optional<VolumeFree> volume_free_bytes(const fs::path& path) {
  // Normalised first, so a link is measured on the volume it leads to.
  auto info = platform::volume_info(normalize_storage_path(path));
  if (!info) return std::nullopt;
  return VolumeFree{std::to_string(info->volume_id), info->free_bytes};
}

}  // namespace vorn
