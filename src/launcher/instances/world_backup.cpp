/*
 * Packs the worlds of an instance into a ZIP that never replaces an earlier one. A backup first
 * holds a free name, shared with other threads through a locked set, then walks the saves folder
 * into a ".part" file and finally renames it without overwriting. If another program took the name
 * in the meantime, only the rename is repeated with the next number, not the packing.
 */
#include "launcher/instances/world_backup.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "core/fs_util.h"
#include "core/unicode_text.h"
#include "launcher/base/broken_files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

// Names that backups of this process are writing now: two of them never share one.
std::mutex g_names_mutex;
// Guarded by g_names_mutex. The set covers the gap between choosing a name and the moment its file
// exists on disk.
std::set<fs::path> g_names_in_use;

// For the stem "w", 1 gives "w.zip" and 2 gives "w-2.zip"; "-1" is never used.
fs::path numbered(const fs::path& dir, const std::string& stem, int n) {
  return dir / (n == 1 ? stem + ".zip" : stem + "-" + std::to_string(n) + ".zip");
}

// The caller holds g_names_mutex, since the set is read here. The links themselves are looked at,
// so a link whose target is gone still counts as taken.
bool taken(const fs::path& path) {
  std::error_code ec;
  fs::path part = path;
  part += ".part";
  return fs::exists(fs::symlink_status(path, ec)) || fs::exists(fs::symlink_status(part, ec)) ||
         g_names_in_use.contains(path);
}

// The first free name from the n-th on, held until released.
class NameHold {
 public:
  NameHold(fs::path dir, std::string stem) : dir_(std::move(dir)), stem_(std::move(stem)) {
    take_from(1);
  }
  ~NameHold() { release(); }
  NameHold(const NameHold&) = delete;
  NameHold& operator=(const NameHold&) = delete;

  const fs::path& path() const { return path_; }
  void next() {
    release();
    // The search goes on after the refused number and does not return to lower ones.
    take_from(n_ + 1);
  }

 private:
  void take_from(int first) {
    std::lock_guard lock(g_names_mutex);
    for (n_ = first; taken(numbered(dir_, stem_, n_)); ++n_) {
    }
    path_ = numbered(dir_, stem_, n_);
    g_names_in_use.insert(path_);
  }
  void release() {
    std::lock_guard lock(g_names_mutex);
    g_names_in_use.erase(path_);
  }

  fs::path dir_;
  std::string stem_;
  int n_ = 1;
  fs::path path_;
};

std::string backup_failed(std::string_view cause) {
  return std::string(kBackupFailedPrefix) + std::string(cause);
}

}  // namespace

bool list_world_folders(const fs::path& game_dir) {
  std::error_code ec;
  fs::directory_iterator it(game_dir / "saves", ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    if (core::is_dir_following(it->path())) return true;
  }
  return false;
}

Result<void> zip_folder_tree(core::ZipWriter& zip, const fs::path& base, const fs::path& folder,
                             bool enter_linked_worlds) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_error_text(ec));
  std::error_code step;
  // A failed step turns the iterator into the end iterator, so the loop just stops. The error is
  // therefore read after the loop; without that test a partly listed folder would pass as
  // complete.
  for (; it != fs::directory_iterator(); it.increment(step)) {
    const fs::path entry = it->path();
    const auto status = it->symlink_status(ec);
    if (ec) return fail(io_error_text(ec));
    const std::string relative = entry.lexically_relative(base).generic_string();
    const std::string name = "saves/" + core::utf8_lossy(relative);
    if (fs::is_symlink(status)) {
      // A world kept elsewhere and linked into saves is backed up like any other; links
      // inside a world are not followed.
      if (!enter_linked_worlds || !core::is_dir_following(entry)) continue;
    } else if (!fs::is_directory(status)) {
      if (relative.ends_with("session.lock")) continue;
      TRY(zip.add_file(name, entry));
      continue;
    }
    TRY(zip.add_dir(name + "/"));
    // The flag is not handed down and falls back to false, so links are entered at the top level
    // only. A link inside a world that points back to its parent cannot cause endless recursion.
    TRY(zip_folder_tree(zip, base, entry));
  }
  if (step) return fail(io_error_text(step));
  return {};
}

// For the version "a é.1" the name ends in "-a__.1.zip": the space and the two-byte "é" each give
// one "_".
std::string world_backup_name(core::SystemTime started, std::string_view version_id) {
  std::string version;
  for (char c : version_id) {
    const auto u = static_cast<unsigned char>(c);
    const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') ||
                      c == '-' || c == '.';
    // One "_" per character: continuation bytes of a non-ASCII character add nothing.
    if (kept)
      version += c;
    else if ((u & 0xC0) != 0x80)
      version += '_';
  }
  return "worlds-" + core::format_local(started, "%Y-%m-%d_%H-%M-%S") + "-" + version + ".zip";
}

Result<std::optional<fs::path>> backup_worlds(const fs::path& game_dir, std::string_view version_id,
                                              core::SystemTime started) {
  // Answered before the backups folder is made, so an instance without worlds gets no empty
  // folder.
  if (!list_world_folders(game_dir)) return std::optional<fs::path>();
  const fs::path dir = game_dir / "backups";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));

  std::string stem = world_backup_name(started, version_id);
  stem.resize(stem.size() - 4);  // ".zip"
  // Declared before the writer and so destroyed after it: the name stays held until the function
  // ends, whichever way it returns.
  NameHold name(dir, stem);
  core::ZipWriteOptions options;
  options.deflate_level = 6;
  options.dos_epoch_times = true;
  auto zip = core::ZipWriter::create(name.path(), options);
  if (!zip) return fail(backup_failed(zip.error()));
  const fs::path saves = game_dir / "saves";
  if (auto added = zip_folder_tree(*zip, saves, saves, true); !added)
    return fail(backup_failed(added.error()));
  auto part = zip->finish_as_part();
  if (!part) return fail(backup_failed(part.error()));

  // Never over another backup, also one that another program put there meanwhile.
  for (int tries = 0;; ++tries) {
    int err = rename_no_replace(*part, name.path());
    if (err == 0) return std::optional<fs::path>(name.path());
    // Only a taken name is worth another try; any other error ends the backup at once, and so does
    // a taken name after 1000 retries.
    if (err != EEXIST || tries >= 1000) return fail(io_error_text(err));
    name.next();
  }
}

}  // namespace vorn
