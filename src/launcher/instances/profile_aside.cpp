/*
 * Parks a version document under a sibling name during a loader upgrade and puts it back when the
 * upgrade was cut short. The upgrade's lock and the recovery scan are both keyed by the parked
 * path, which is how the scan tells abandoned documents from those in use.
 */
#include "launcher/instances/profile_aside.h"

#include <cstdio>
#include <system_error>

#include "launcher/base/launcher_log.h"

namespace vorn {

namespace fs = std::filesystem;

namespace {

bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

fs::path profile_aside_path(const fs::path& profile) {
  fs::path aside = profile;
  aside += ".upgrade-old";
  return aside;
}

Result<core::KeyLock> hold_profile_aside(const fs::path& profile) {
  return core::lock_record(profile_aside_path(profile));
}

void recover_profile_backup(const fs::path& profile) {
  const fs::path aside = profile_aside_path(profile);
  if (!exists_here(aside)) return;
  // The rename replaces a document already at the profile's path in one step, so there is no
  // moment without one.
  if (std::rename(aside.c_str(), profile.c_str()) == 0)
    launcher_log_write(
        "Обновление загрузчика: прошлое обновление не закончилось — вернул старый "
        "профиль " +
        profile.filename().string());
}

void recover_interrupted_upgrades(const fs::path& games_root) {
  const fs::path versions = games_root / "versions";
  const fs::path lock_file = core::shared_lock_file("records");
  std::error_code ec;
  for (fs::directory_iterator it(versions, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string id = it->path().filename().string();
    const fs::path profile = it->path() / (id + ".json");
    if (!exists_here(profile_aside_path(profile))) continue;
    // An upgrade at work holds the key: its document is aside on purpose.
    auto free = core::try_lock_key(lock_file, core::file_lock_key(profile_aside_path(profile)));
    // A held key or a failed attempt skips this version. Once taken, the lock lives to the end of
    // the loop body and so covers the rename.
    if (!free || !*free) continue;
    recover_profile_backup(profile);
  }
}

}  // namespace vorn
