#include "launcher/content/loader_upgrade.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "core/fs_util.h"
#include "core/unicode_text.h"
#include "launcher/base/launcher_log.h"
#include "launcher/base/launcher_settings.h"
#include "launcher/base/running_games.h"
#include "launcher/base/storage.h"
#include "launcher/content/catalog_query.h"
#include "launcher/content/content_updates.h"
#include "launcher/install/version_install.h"
#include "launcher/instances/instances.h"

namespace vorn {

namespace fs = std::filesystem;

Result<ProfileBackup> backup_and_remove_profile(const fs::path& path, bool remove) {
  ProfileBackup backup{path, std::nullopt, false};
  auto bytes = core::read_file(path);
  if (!bytes) return backup;  // nothing to restore later
  if (remove) {
    // Moved, not deleted: until the new document is complete the old one is still on disk.
    if (std::rename(path.c_str(), profile_aside_path(path).c_str()) != 0)
      return fail(last_io_error_text());
    backup.moved_aside = true;
  }
  backup.bytes = std::move(*bytes);
  return backup;
}

void restore_profile_backup(const ProfileBackup& backup) {
  if (!backup.bytes) return;
  if (backup.moved_aside &&
      std::rename(profile_aside_path(backup.path).c_str(), backup.path.c_str()) == 0)
    return;
  if (auto written = core::write_file_atomic(backup.path, *backup.bytes); !written)
    launcher_log_write("Обновление загрузчика: старый профиль " + backup.path.string() +
                       " не вернулся на место: " + written.error());
}

void discard_profile_backup(const ProfileBackup& backup) {
  if (!backup.moved_aside) return;
  std::error_code ec;
  fs::remove(profile_aside_path(backup.path), ec);
}

Result<nlohmann::ordered_json> instance_loader_upgrade(AppHandle& app, std::string_view row_id) {
  const std::string row(row_id);
  TRY(refuse_if_instance_running(row, "Обновление загрузчика", copy_row_folder(row)));
  const InstanceUpdateGuard guard = TRY(begin_instance_update(row));
  const HomePersist settings = TRY(load_launcher_settings());
  const auto& md = settings.minecraft_directory;
  // A version row without its document would not even resolve: a copy an unfinished upgrade
  // left aside comes back first.
  if (is_plain_version_id(row))
    if (auto own = game_version_json_path(row, md)) {
      const core::KeyLock held = TRY(hold_profile_aside(*own));
      recover_profile_backup(*own);
    }
  const InstanceLoaderInfo info = TRY(instance_loader_kind(row));
  if (!info.kind) return fail("В этой сборке нет загрузчика модов");
  const fs::path profile = TRY(game_version_json_path(info.version_id, md));
  // Held until the document is back or gone: a listing meanwhile leaves it aside.
  const core::KeyLock aside = TRY(hold_profile_aside(profile));
  recover_profile_backup(profile);
  const std::optional<std::string> before = detect_installed_loader(info);

  // NeoForge's install reads the build in place from this document (and keeps it when its
  // list cannot be had), so that one stays where it is.
  const ProfileBackup backup =
      TRY(backup_and_remove_profile(profile, *info.kind != LoaderKind::NeoForge));
  if (auto installed = begin_version_install(app, info.version_id, settings); !installed) {
    restore_profile_backup(backup);
    return fail(installed.error());
  }
  discard_profile_backup(backup);

  nlohmann::ordered_json result;
  result["loader"] = loader_kind_name(*info.kind);
  result["before"] = nullable_json(before);
  result["after"] = nullable_json(detect_installed_loader(info));
  return result;
}

}  // namespace vorn
