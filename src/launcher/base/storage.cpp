/*
 * Decides where the launcher's data lives and derives the other folders and version files from
 * that place. The root is resolved once per process, either beside the executable (portable) or in
 * the user's data folder, and then shared by reference. Launcher folders hang off root/launcher
 * and are created when asked for. The game folder is separate: locate_games_root turns the setting
 * into a place, games_root_dir creates it or refuses, and the version functions build on the
 * result. Functions that take a base folder directly do not consult the settings text.
 */
#include "launcher/base/storage.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>

#include "core/file_lock.h"
#include "core/fs_util.h"
#include "core/json.h"
#include "core/unicode_text.h"
#include "platform/platform.h"

namespace vorn {
namespace {

constexpr std::string_view kRootName = "DERadarede";
constexpr std::string_view kOldRootName = "vorn-launcher";

// Serialises the first resolution and the test reset; later readers go through g_root without
// locking.
std::mutex g_root_mutex;
std::atomic<const DataRoot*> g_root{nullptr};

using core::exists_following;
using core::is_dir_following;
using core::is_file_following;

std::optional<fs::path> known_roaming() {
  fs::path r = platform::roaming_data_dir();
  if (r.empty()) return std::nullopt;
  return r;
}

std::optional<fs::path> running_exe_dir() {
  fs::path exe = platform::executable_path();
  if (exe.empty()) return std::nullopt;
  std::error_code ec;
  // Follows links to the real binary, so portable.txt and data are looked for beside it and not
  // beside a link. If that fails, the path is used as reported.
  fs::path canon = fs::canonical(exe, ec);
  if (!ec) exe = canon;
  if (!exe.has_parent_path()) return std::nullopt;
  return fs::path(strip_verbatim_prefix(exe.parent_path()));
}

// The components of `p` after `base` when `p` begins with `base` component by component.
std::optional<fs::path> rest_below(const fs::path& p, const fs::path& base) {
  // Compares whole components, not characters: below "/d/vorn-launcher" the path
  // "/d/vorn-launcher/minecraft" gives "minecraft", while "/d/vorn-launcher2" gives nothing. A
  // path equal to the base gives an empty rest, which still counts as a match.
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // a trailing separator of base
    if (pi == p.end() || *pi != *bi) return std::nullopt;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rest /= *pi;
  return rest;
}

Result<fs::path> ensure_dir(const fs::path& dir) {
  std::error_code ec;
  // An existing folder is no error here, so callers may ask for the same folder repeatedly.
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  return dir;
}

Result<fs::path> launcher_sub(std::string_view name) {
  fs::path base = TRY(launcher_dir());
  return ensure_dir(base / name);
}

}  // namespace

DataRoot resolve_data_root_at(const std::optional<fs::path>& exe_dir,
                              const std::optional<fs::path>& roaming) {
  fs::path default_root;
  if (roaming) {
    fs::path fresh_name = *roaming / kRootName;
    fs::path old_name = *roaming / kOldRootName;
    std::error_code ec;
    // The old root is renamed only while nothing bears the new name, so an existing new root is
    // never replaced or mixed with the old one.
    if (!exists_following(fresh_name) && is_dir_following(old_name))
      fs::rename(old_name, fresh_name, ec);
    default_root = fresh_name;
  } else {
    default_root = fs::path(kRootName);
  }

  DataRoot root;
  root.path = default_root;
  if (exe_dir) {
    fs::path data = *exe_dir / "data";
    // Either sign is enough: the marker file, or a data folder that already exists beside the
    // executable.
    bool asked = is_file_following(*exe_dir / "portable.txt") || is_dir_following(data);
    if (asked) {
      std::error_code ec;
      fs::create_directories(data, ec);
      // A data folder that cannot be created or written leaves root.path at the default, and
      // portable_blocked records that portable mode was asked for but not used.
      if (!ec && is_dir_following(data) && probe_folder_writable(data)) {
        root.path = data;
        root.portable = true;
      } else {
        root.portable_blocked = true;
      }
    }
  }
  // Must be read before anything creates root/launcher, as launcher_dir does. It also comes after
  // the rename, so data brought over from the old name does not count as fresh.
  root.fresh = !exists_following(root.path / "launcher");
  return root;
}

const DataRoot& resolve_data_root() {
  if (const DataRoot* r = g_root.load(std::memory_order_acquire)) return *r;
  std::lock_guard lock(g_root_mutex);
  // Another thread may have finished resolving while this one waited for the mutex; without this
  // second look the root would be resolved twice.
  if (const DataRoot* r = g_root.load(std::memory_order_acquire)) return *r;
  // Never freed: readers may hold the reference for the life of the process.
  auto* r = new DataRoot(resolve_data_root_at(running_exe_dir(), known_roaming()));
  // Every process on this data takes turns through the same lock files, whatever its
  // environment: they are found through the data, as the install locks are.
  core::set_shared_lock_folder(r->path / "launcher" / "locks");
  // Published last: a thread that sees the pointer without the mutex also sees a complete DataRoot
  // and a lock folder that is already set.
  g_root.store(r, std::memory_order_release);
  return *r;
}

void reset_data_root_for_tests() {
  std::lock_guard lock(g_root_mutex);
  // The old object is not deleted, so references handed out earlier stay valid; the next
  // resolve_data_root works everything out again.
  g_root.store(nullptr, std::memory_order_release);
  core::set_shared_lock_folder({});
}

Result<fs::path> data_root_dir() {
  const fs::path& root = resolve_data_root().path;
  // Checked on each call, so a root removed while the launcher runs is created again.
  if (!exists_following(root)) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail(io_error_text(ec));
  }
  return root;
}

Result<fs::path> launcher_dir() {
  fs::path root = TRY(data_root_dir());
  return ensure_dir(root / "launcher");
}

Result<fs::path> settings_dir() {
  return launcher_sub("settings");
}
Result<fs::path> logs_dir() {
  return launcher_sub("logs");
}
Result<fs::path> launcher_versions_dir() {
  return launcher_sub("versions");
}
Result<fs::path> instances_dir() {
  return launcher_sub("instances");
}
Result<fs::path> java_runtimes_dir() {
  return launcher_sub("java/vers");
}

Result<fs::path> system_java_cache_path() {
  fs::path cache = TRY(launcher_sub("cache"));
  // Only the cache folder is created; the file itself may not exist yet.
  return cache / "system_java_installations.json";
}

Result<fs::path> vanilla_version_dir(std::string_view version_id) {
  fs::path versions = TRY(launcher_versions_dir());
  return versions / "vanilla" / version_id;
}

GamesRootPlace locate_games_root(const std::optional<std::string>& minecraft_directory) {
  const DataRoot& root = resolve_data_root();
  std::string_view s =
      minecraft_directory ? core::trim_unicode(*minecraft_directory) : std::string_view{};
  // A setting that is absent, empty or only blanks means the default folder.
  if (s.empty()) return {root.path / "minecraft", false};
  fs::path sp(s);
  if (!sp.is_absolute()) {
    if (!root.portable) return {root.path / sp, false};
    // A relative choice in portable mode counts from the folder that holds data: with root
    // "/usb/app/data", "games" becomes "/usb/app/games". Otherwise it lies inside the root.
    fs::path base = root.path.has_parent_path() ? root.path.parent_path() : root.path;
    return {base / sp, false};
  }
  // A saved absolute path may still name the old root, which the rename has moved. If it no longer
  // exists, its tail is carried over: ".../vorn-launcher/minecraft" becomes root/minecraft.
  if (!root.portable && !exists_following(sp)) {
    auto roaming = known_roaming();
    std::optional<fs::path> rest;
    if (roaming) rest = rest_below(sp, *roaming / kOldRootName);
    if (rest) return {root.path / *rest, false};
  }
  // A chosen absolute folder that is gone (an unplugged disk, a typo) must not be recreated
  // in some other place along with all its parents.
  if (exists_following(sp)) return {sp, false};
  fs::path parent = sp.parent_path();
  // A missing folder is acceptable while its parent exists: "/media/disk/games" may be created if
  // "/media/disk" is there, and is unavailable if it is not.
  return {sp, !parent.empty() && !is_dir_following(parent)};
}

std::string games_root_unavailable_text(const fs::path& folder) {
  return "Папка игры недоступна: " + strip_verbatim_prefix(folder) +
         " — подключи диск или выбери папку игры заново";
}

Result<fs::path> games_root_dir(const std::optional<std::string>& minecraft_directory) {
  GamesRootPlace place = locate_games_root(minecraft_directory);
  // Has to come before ensure_dir, which would create the missing parents as well.
  if (place.unavailable) return fail(games_root_unavailable_text(place.path));
  return ensure_dir(place.path);
}

Result<fs::path> games_home_dir(std::string_view version_id,
                                const std::optional<std::string>& minecraft_directory) {
  // Checked before games_root_dir, so a bad id does not create the game folder as a side effect.
  if (!is_plain_version_id(version_id)) return fail("Некорректный путь");
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return games_home_dir_in(games, version_id);
}

Result<fs::path> games_home_dir_in(const fs::path& game_folder, std::string_view version_id) {
  if (!is_plain_version_id(version_id)) return fail("Некорректный путь");
  return ensure_dir(version_home_dir(game_folder, version_id));
}

Result<fs::path> game_version_jar_path(std::string_view version_id,
                                       const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return version_jar_path(games, version_id);
}

Result<fs::path> game_version_json_path(std::string_view version_id,
                                        const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return version_json_path(games, version_id);
}

Result<bool> game_version_installed(std::string_view version_id,
                                    const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return game_version_installed_in(games, version_id);
}

bool game_version_installed_in(const fs::path& game_folder, std::string_view version_id) {
  // An id that is not one plain name would look outside the versions folder.
  if (!is_plain_version_id(version_id)) return false;
  if (!exists_following(version_jar_path(game_folder, version_id))) return false;
  // Installed means that the jar exists and the JSON parses to an object. The unfinished mark
  // plays no part here; version_install_unfinished answers that separately.
  return version_document_readable(version_json_path(game_folder, version_id));
}

fs::path version_unfinished_mark(const fs::path& base, std::string_view version_id) {
  return base / "versions" / version_id / "install-unfinished";
}

bool version_install_unfinished(const fs::path& game_folder, std::string_view version_id) {
  if (!is_plain_version_id(version_id)) return false;
  return exists_following(version_unfinished_mark(game_folder, version_id));
}

Result<bool> game_version_unfinished(std::string_view version_id,
                                     const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  return version_install_unfinished(games, version_id);
}

bool version_document_readable(const fs::path& path) {
  auto text = core::read_file(path);
  if (!text) return false;
  auto doc = core::parse_json(*text);
  // A missing file, broken JSON and valid JSON of another kind, such as a list, all give false.
  return doc && doc->is_object();
}

std::string damaged_version_document_text(std::string_view version_id) {
  return "Файл версии " + std::string(version_id) + " повреждён — установи версию заново";
}

Result<std::vector<std::string>> list_game_versions(
    const std::optional<std::string>& minecraft_directory) {
  fs::path games = TRY(games_root_dir(minecraft_directory));
  fs::path versions = games / "versions";
  // No versions folder yet is an empty list, not an error.
  if (!exists_following(versions)) return std::vector<std::string>{};
  std::error_code ec;
  fs::directory_iterator it(versions, ec);
  if (ec) return fail(io_error_text(ec));
  std::vector<std::string> ids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return fail(io_error_text(ec));
    if (!is_dir_following(it->path())) continue;
    std::string name = it->path().filename().string();
    // Folders with names that are not valid UTF-8 are passed over, so each returned id is valid
    // text.
    if (!core::is_valid_utf8(name)) continue;
    bool installed = TRY(game_version_installed(name, minecraft_directory));
    if (installed) ids.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops and the error
  // has to be picked up here; otherwise a partial list would pass for a full one.
  if (ec) return fail(io_error_text(ec));
  // Directory order is unspecified. Sorting is by bytes, not by version number, so "1.10" comes
  // before "1.9".
  std::sort(ids.begin(), ids.end());
  return ids;
}

// This and the four functions below only join names and touch no disk. The home folder lies
// outside versions/<id>, where the jar, the JSON and the unfinished mark are kept.
fs::path version_home_dir(const fs::path& base, std::string_view version_id) {
  return base / "home" / version_id;
}
fs::path version_libraries_dir(const fs::path& base, std::string_view version_id) {
  return version_home_dir(base, version_id) / "libraries";
}
fs::path version_natives_dir(const fs::path& base, std::string_view version_id) {
  return version_home_dir(base, version_id) / "natives";
}
fs::path version_jar_path(const fs::path& base, std::string_view version_id) {
  return base / "versions" / version_id / (std::string(version_id) + ".jar");
}
fs::path version_json_path(const fs::path& base, std::string_view version_id) {
  return base / "versions" / version_id / (std::string(version_id) + ".json");
}

bool probe_folder_writable(const fs::path& folder) {
  // The process id keeps two launchers that probe the same folder from removing each other's file.
  fs::path probe = folder / (".qv-write-test-" + std::to_string(::getpid()));
  bool ok;
  {
    std::ofstream f(probe, std::ios::binary | std::ios::trunc);
    ok = f.good();
    if (ok) {
      f.write("ok", 2);
      f.close();
      // Buffered bytes may reach the disk only on close, so a write error can first show here.
      ok = !f.fail();
    }
  }
  std::error_code ec;
  fs::remove(probe, ec);
  return ok;
}

std::string strip_verbatim_prefix_text(std::string_view text) {
  constexpr std::string_view kPrefix = "\\\\?\\";
  if (!text.starts_with(kPrefix)) return std::string(text);
  std::string_view rest = text.substr(kPrefix.size());
  // The network form needs its two leading backslashes back: "\\?\UNC\server\share" becomes
  // "\\server\share", while "\\?\C:\Games" just loses its prefix.
  if (rest.starts_with("UNC\\")) {
    rest.remove_prefix(4);
    while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) rest.remove_prefix(1);
    return "\\\\" + std::string(rest);
  }
  return std::string(rest);
}

std::string strip_verbatim_prefix(const fs::path& path) {
  return strip_verbatim_prefix_text(core::utf8_lossy(path.native()));
}

bool is_plain_version_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  // Unsigned matters: as signed char the bytes of non-ASCII letters would be negative, fall below
  // 0x20 and be rejected. Separators and the colon are refused so that the id stays one path
  // component.
  for (unsigned char c : id)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':') return false;
  return true;
}

}  // namespace vorn
