/*
 * Puts in place what a merged version needs to start. The id is checked first, then the version's
 * lock is taken and kept until the preparation returns, and the installers run one after another;
 * the first error ends the run. The lock has two layers, a mutex for the threads of this process
 * and a lock file for other processes, taken in that order.
 */
#include "launcher/versions/vanilla_prepare.h"

#include <chrono>
#include <string>
#include <system_error>

#include "launcher/base/launcher_log.h"
#include "launcher/base/storage.h"
#include "launcher/versions/asset_install.h"
#include "launcher/versions/game_log_config.h"
#include "launcher/versions/library_install.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

// One preparation per version at a time: a second one waits and then finds the files in place.
VersionLocks g_prepare_locks("prepare");

}  // namespace

Result<VersionLockGuard> VersionLocks::acquire(std::string_view id, core::CancelToken cancel) {
  VersionLockGuard guard;
  {
    // Covers only the map lookup and is released before the wait, so waiting for one version does
    // not hold up callers for another.
    std::lock_guard lock(mutex_);
    auto& slot = slots_[std::string(id)];
    // Slots are not removed from the map, so later callers for the id meet on the same mutex.
    if (!slot) slot = std::make_shared<std::timed_mutex>();
    guard.mutex = slot;
  }
  guard.hold = std::unique_lock(*guard.mutex, std::defer_lock);
  // Waits in slices of 100 ms so that a cancel is noticed between them. A mutex that is free at
  // once is taken without looking at the token.
  while (!guard.hold.try_lock_for(std::chrono::milliseconds(100)))
    if (cancel) return core::cancelled();
  // Another launcher process on the same data may be writing the same version.
  const fs::path dir = TRY(launcher_dir()) / "locks";
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(io_error_text(ec));
  // For the family "prepare" and the id "1.21" the file is "prepare-1.21.lock". If this fails or
  // is cancelled, the guard goes out of scope and frees the mutex taken above.
  guard.across_processes =
      TRY(core::lock_file(dir / (family_ + "-" + std::string(id) + ".lock"), cancel));
  return guard;
}

Result<void> check_version_id(std::string_view version_id) {
  if (!is_plain_version_id(version_id))
    return fail("Некорректный id версии: «" + std::string(version_id) + "»");
  return {};
}

Result<PreparedFiles> prepare_version_files(const VersionRoad& road,
                                            const core::http::Client& client, std::string_view id,
                                            const VersionJson& merged, const LibraryFilter& drop) {
  // Comes before anything else because the id becomes part of the lock file's name and of the
  // folder paths below.
  TRY(check_version_id(id));
  const fs::path& g = road.root;
  AppHandle& app = road.job.app;
  const core::CancelToken cancel = road.job.cancel;

  const VersionLockGuard held = TRY(g_prepare_locks.acquire(id, cancel));

  const fs::path home = version_home_dir(g, id);
  const fs::path libraries = version_libraries_dir(g, id);
  const fs::path natives = version_natives_dir(g, id);
  // A folder that already exists is no error here, which lets the preparation run again over a
  // finished one.
  for (const fs::path& dir : {libraries, g / "assets", home, natives}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(io_error_text(ec));
  }

  auto ref = merged.is_object() ? merged.find("assetIndex") : merged.end();
  if (!merged.is_object() || ref == merged.end() || !ref->is_object())
    return fail("В version.json нет assetIndex");
  if (!ref->contains("id") || !(*ref)["id"].is_string()) return fail("assetIndex.id");
  if (!ref->contains("url") || !(*ref)["url"].is_string()) return fail("assetIndex.url");
  const std::string index_id = (*ref)["id"].get<std::string>();
  // The id is read from the document, so it is checked before install_assets is given the index.
  if (!is_safe_asset_index_id(index_id))
    return fail("assetIndex.id: недопустимое имя «" + index_id + "»");

  launcher_log_write("Качаем ассеты: " + index_id);
  PreparedFiles prepared;
  // Objects the server did not give are only counted and the preparation goes on; an error from
  // install_assets ends it.
  prepared.skipped_assets = TRY(install_assets(app, client, g / "assets", *ref, cancel));
  TRY(install_game_log_config(client, g / "assets", merged, cancel));
  launcher_log_write("Качаем библиотеки");
  prepared.libraries =
      TRY(install_libraries(app, client, libraries, natives, merged, cancel, drop));
  return prepared;
}

}  // namespace vorn
