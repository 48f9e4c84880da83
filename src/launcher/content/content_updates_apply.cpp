/*
 * Replaces content files with their newer Modrinth versions and reports which were updated,
 * blocked or failed. The job refuses to start while the game runs, holds the row's guard, looks
 * the files up afresh, and then takes them one at a time: fetch the bytes, check the loader
 * requirement, swap the file on disk, adjust the installed-content record. One file's failure does
 * not stop the rest. The separate requirement query fetches through the same in-memory cache, so a
 * later update can reuse its download. The cache and the replaceable move function have a mutex
 * each.
 */
#include "launcher/content/content_updates_apply.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "core/fs_util.h"
#include "core/text.h"
#include "core/unicode_text.h"
#include "launcher/base/best_effort.h"
#include "launcher/base/job_context.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/running_games.h"
#include "launcher/content/content_updates.h"
#include "launcher/instances/content.h"
#include "launcher/instances/instances.h"

namespace vorn {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr std::size_t kCacheFiles = 6;
constexpr std::uint64_t kCacheBytes = 167'772'160;  // 160 MiB
constexpr std::string_view kPhase = "content";

std::mutex g_cache_mutex;
// Ordered from oldest to newest stored; eviction takes from the front.
std::vector<CachedBytes> g_cache;

std::mutex g_move_mutex;
// Empty means that std::rename is used.
FileMove g_move;

// Returns 0 or an errno value. The function is copied under the lock and called after it is
// released, so a slow move does not hold the mutex.
int move_file(const fs::path& from, const fs::path& to) {
  FileMove move;
  {
    std::lock_guard lock(g_move_mutex);
    move = g_move;
  }
  if (move) return move(from, to);
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Ignores a missing file and any other error, so that cleanup does not replace the error being
// reported.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// Ignores letter case, so "a.jar.DISABLED" counts. The length test comes first because the
// subtraction would wrap for shorter names.
bool switched_off(std::string_view name) {
  return name.size() >= 9 && core::ascii_iequals(name.substr(name.size() - 9), ".disabled");
}

Result<void> write_part(const fs::path& part, std::string_view bytes) {
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_io_error_text());
  // The data is flushed before the caller renames the file, so the final name is not given to
  // contents that are still unwritten. A failed write skips fsync and keeps its own errno.
  const bool ok = core::write_all(fd, bytes) && ::fsync(fd) == 0;
  // Saved at once, because close may overwrite errno.
  const int err = errno;
  ::close(fd);
  if (!ok) return fail(io_error_text(err));
  return {};
}

// The files of one replacement.
struct Replacement {
  // The part file sits beside its target, so the last step is a rename within one folder. The
  // field replaced is where a different file already holding the new name is set aside.
  fs::path old_file, new_file, part, replaced, backup_dir, backup;
};

// The old file stays where it is, or comes back there, unless the new one is in place.
Result<void> replace_file(const Replacement& r, std::string_view bytes) {
  std::error_code ec;
  fs::create_directories(r.backup_dir, ec);
  if (ec) return fail(io_error_text(ec));
  // Written in full before the old file is touched, so a full disk leaves the installed file in
  // place.
  TRY(write_part(r.part, bytes));
  remove_quietly(r.backup);
  if (int err = move_file(r.old_file, r.backup)) {
    remove_quietly(r.part);
    return fail(file_busy_message(err));
  }
  // When both names are equal, the old file has already moved to the backup and nothing is in the
  // way. Otherwise, updating a-1.jar to a-2.jar may meet an existing a-2.jar, which must be kept
  // until the new file is in place.
  const bool other_file = r.new_file != r.old_file && core::exists_following(r.new_file);
  if (other_file) {
    remove_quietly(r.replaced);
    if (int err = move_file(r.new_file, r.replaced)) {
      move_file(r.backup, r.old_file);
      remove_quietly(r.part);
      return fail(file_busy_message(err));
    }
    if (int err = move_file(r.part, r.new_file)) {
      // Undone in reverse order: the set-aside file gets its name back first, then the old file
      // returns from the backup.
      move_file(r.replaced, r.new_file);
      move_file(r.backup, r.old_file);
      remove_quietly(r.part);
      return fail(file_busy_message(err));
    }
    launcher_log_write("Обновление: " + r.new_file.filename().string() +
                       " уже лежал в папке — заменён новым файлом");
    remove_quietly(r.backup);
    remove_quietly(r.replaced);
    return {};
  }
  if (int err = move_file(r.part, r.new_file)) {
    move_file(r.backup, r.old_file);
    remove_quietly(r.part);
    return fail(file_busy_message(err));
  }
  remove_quietly(r.backup);
  return {};
}

// The record names files without ".disabled": a switched-off file's entry is found and kept
// under its plain name.
void record_replacement(const fs::path& game_dir, std::string_view folder,
                        std::string_view old_name, const std::string& new_name,
                        const std::string& version_id) {
  std::string plain(old_name);
  if (switched_off(plain)) plain.resize(plain.size() - 9);
  // Edits matching entries only and tells whether there were any; a file without a record does not
  // gain one.
  auto renamed = [&](InstalledContent& content) {
    bool changed = false;
    for (auto& [id, entry] : content)
      if (entry.folder == folder && (entry.file_name == old_name || entry.file_name == plain)) {
        entry.file_name = new_name;
        entry.version_id = version_id;
        changed = true;
      }
    return changed;
  };
  // The new file is already in place, so the outcome of this write does not change the result of
  // the update.
  best_effort(change_installed_content(game_dir, renamed),
              "запись об обновлённом файле " + new_name);
}

// Slashes are unified before duplicates are removed, so "mods\a.jar" and "mods/a.jar" become one
// path and the file is not processed twice. Later code splits paths at '/'.
std::vector<std::string> normalized_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::string path = core::forward_slashes(p);
    if (!path.empty()) out.push_back(std::move(path));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

ordered_json item(std::string_view path, std::string_view title) {
  ordered_json j;
  j["path"] = path;
  j["title"] = title;
  return j;
}

// Puts one entry's new version in place of its file and records it. An error is the entry's
// failure; a loader the new file needs and the instance lacks blocks it (the need, nothing
// changed).
Result<std::optional<ordered_json>> update_one_file(const core::http::Client& client,
                                                    const InstanceLoaderInfo& info,
                                                    const std::optional<std::string>& installed,
                                                    const UpdateLookupEntry& e) {
  const std::string& path = e.file.relative_path;
  // Relies on e.update being set, which apply_updates ensures by dropping the other entries.
  const auto& file = e.update->primary_file;
  if (!file || file->url.empty() || file->file_name.empty())
    return fail("У новой версии нет файла");
  // The download and both checks below come before any change on disk, so a failed or blocked
  // entry leaves its file as it was.
  const auto bytes = TRY(fetch_file_cached(client, *file));
  if (e.file.kind == ContentKind::Mod && info.kind)
    if (auto need = update_loader_requirement(*info.kind, *bytes, installed))
      return std::optional(loader_requirement_json(*need));
  // The name comes from the catalogue and becomes part of several paths, so it is checked before
  // they are built.
  const std::string name = TRY(check_mod_file_name(file->file_name));

  const std::size_t slash = path.rfind('/');
  const std::string folder = path.substr(0, slash);
  const std::string old_name = path.substr(slash + 1);
  // A switched-off file stays off: "a-1.jar.disabled" is replaced by "a-2.jar.disabled", while the
  // record gets the plain name.
  const std::string new_name = switched_off(old_name) ? name + ".disabled" : name;
  const fs::path dir = info.game_dir / fs::path(folder);
  Replacement r;
  r.old_file = dir / old_name;
  r.new_file = dir / new_name;
  r.part = dir / (new_name + ".vorn-part");
  r.replaced = dir / (new_name + ".replaced");
  r.backup_dir = info.game_dir / ".vorn" / "update-backup";
  r.backup = r.backup_dir / old_name;
  TRY(replace_file(r, *bytes));
  record_replacement(info.game_dir, folder, old_name, name, e.update->id);
  return std::optional<ordered_json>();
}

Result<ordered_json> apply_updates(const JobContext& job, const std::string& row,
                                   const std::vector<std::string>& paths) {
  // Taken before the files are hashed and kept until the function returns, so early errors release
  // the row as well.
  InstanceUpdateGuard guard = TRY(begin_instance_update(row));
  const InstanceLoaderInfo info = TRY(instance_loader_kind(row));
  const core::http::Client client = TRY(modrinth_client());
  const auto files = TRY(hash_instance_files(info, normalized_paths(paths)));
  auto entries = TRY(check_content_updates(client, info, files));
  // Files that are already current leave here and appear in none of the result's counts or lists.
  std::erase_if(entries, [](const UpdateLookupEntry& e) { return !e.update; });
  std::vector<std::string> projects;
  for (const auto& e : entries) projects.push_back(e.current.project_id);
  std::sort(projects.begin(), projects.end());
  projects.erase(std::unique(projects.begin(), projects.end()), projects.end());
  const auto states = fetch_project_states(client, projects);
  const std::optional<std::string> installed = detect_installed_loader(info);

  std::uint32_t updated = 0;
  ordered_json blocked = ordered_json::array(), failed = ordered_json::array();
  const auto total = static_cast<std::uint32_t>(entries.size());
  for (std::uint32_t i = 0; i < total; ++i) {
    const UpdateLookupEntry& e = entries[i];
    const std::string& path = e.file.relative_path;
    auto state = states.find(e.current.project_id);
    const std::string title = update_item_title(
        path, state == states.end() ? std::nullopt : std::optional(state->second.title));
    auto failure = [&](const std::string& error) {
      ordered_json j = item(path, title);
      j["error"] = error;
      failed.push_back(std::move(j));
    };
    // Counts finished entries, not the current one: three files report 0, 1 and 2 of 3.
    job.report(i, total, "progress.updatingName", {{"name", title}}, ProgressVariant::Determinate);

    auto done = update_one_file(client, info, installed, e);
    if (!done) {
      failure(done.error());
      continue;
    }
    // Three outcomes share this value: an error is a failure, a filled optional is a loader need,
    // and an empty one means the file was replaced.
    if (*done) {
      ordered_json j = item(path, title);
      j["need"] = std::move(**done);
      blocked.push_back(std::move(j));
      continue;
    }
    ++updated;
  }

  // One success is enough for the success message: two updated and one failed reports n = 2, with
  // the failure listed in the result. If entries were only blocked, the message is the one for no
  // updates.
  if (updated > 0)
    job.report(1, 1, "progress.updatesDone", {{"n", updated}}, ProgressVariant::Success);
  else if (!failed.empty())
    job.report(1, 1, "progress.updatesFailed", {{"error", failed.front()["error"]}},
               ProgressVariant::Error);
  else
    job.report(1, 1, "progress.updatesNone", json::object(), ProgressVariant::Success);
  ordered_json result;
  result["updated"] = updated;
  result["blocked"] = std::move(blocked);
  result["failed"] = std::move(failed);
  return result;
}

}  // namespace

void store_file_bytes(std::vector<CachedBytes>& cache, CachedBytes entry) {
  // Removing an equal hash first avoids duplicates and moves a re-stored file to the newest place.
  std::erase_if(cache,
                [&](const CachedBytes& c) { return core::ascii_iequals(c.sha1, entry.sha1); });
  cache.push_back(std::move(entry));
  auto held = [&] {
    std::uint64_t sum = 0;
    for (const auto& c : cache) sum += c.bytes->size();
    return sum;
  };
  // The newest entry stays even when it alone exceeds the byte limit. Two files of 100 MiB exceed
  // 160 MiB, so the older goes; a single file of 300 MiB is kept.
  while (cache.size() > kCacheFiles || (cache.size() >= 2 && held() > kCacheBytes))
    cache.erase(cache.begin());
}

Result<std::shared_ptr<const std::string>> fetch_file_cached(const core::http::Client& client,
                                                             const ModrinthFile& file) {
  // Without a hash there is no key, so such a file is neither looked up nor stored.
  if (!file.sha1.empty()) {
    std::lock_guard lock(g_cache_mutex);
    for (const auto& c : g_cache)
      if (core::ascii_iequals(c.sha1, file.sha1)) return c.bytes;
  }
  // Runs without the lock, so other callers are not held up. Two of them may download the same
  // file at once; the later store then replaces the earlier. Shared ownership keeps the bytes
  // valid for their users after eviction.
  auto bytes =
      std::make_shared<const std::string>(TRY(download_verified(client, {file.url}, file.sha1)));
  if (!file.sha1.empty()) {
    std::lock_guard lock(g_cache_mutex);
    store_file_bytes(g_cache, {file.sha1, bytes});
  }
  return bytes;
}

std::vector<std::string> file_bytes_cache_keys() {
  std::lock_guard lock(g_cache_mutex);
  std::vector<std::string> out;
  for (const auto& c : g_cache) out.push_back(c.sha1);
  return out;
}

void clear_file_bytes_cache() {
  std::lock_guard lock(g_cache_mutex);
  g_cache.clear();
}

void set_update_file_move_for_tests(FileMove move) {
  std::lock_guard lock(g_move_mutex);
  g_move = std::move(move);
}

Result<ordered_json> content_updates_apply(AppHandle& app, std::string_view row_id,
                                           const std::vector<std::string>& paths) {
  const std::string row(row_id);
  // A refusal returns before the job context exists, so it produces no progress report.
  TRY(refuse_if_instance_running(row, "Обновление модов", copy_row_folder(row)));
  const JobContext job{app, {}, kPhase};
  // On success apply_updates has already sent the closing report; only an error that ended it
  // early is reported here.
  auto result = apply_updates(job, row, paths);
  if (!result)
    job.report(1, 1, "progress.updatesFailed", {{"error", result.error()}}, ProgressVariant::Error);
  return result;
}

Result<ordered_json> content_update_requirement(std::string_view row_id, std::string_view path) {
  const InstanceLoaderInfo info = TRY(instance_loader_kind(row_id));
  const core::http::Client client = TRY(modrinth_client());
  const UpdateLookupEntry entry = TRY(lookup_file_update(client, info, path));
  // Null stands for nothing to ask about as well as for a requirement already met; neither changes
  // anything on disk.
  if (!info.kind || entry.file.kind != ContentKind::Mod || !entry.update ||
      !entry.update->primary_file)
    return ordered_json(nullptr);
  const auto bytes = TRY(fetch_file_cached(client, *entry.update->primary_file));
  auto need = update_loader_requirement(*info.kind, *bytes, detect_installed_loader(info));
  return need ? loader_requirement_json(*need) : ordered_json(nullptr);
}

}  // namespace vorn
