#pragma once
// A loader upgrade reinstalls an instance's version so its loader profile is written afresh
// with the build an install chooses now. The old version document stays on disk beside its
// place until the new one has installed completely, and goes back when the reinstall fails,
// so a failed (or interrupted) upgrade leaves the instance as playable as before.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"
#include "launcher/instances/profile_aside.h"

namespace vorn {

struct ProfileBackup {
  std::filesystem::path path;
  std::optional<std::string> bytes;  // none when the file could not be read
  bool moved_aside = false;          // the file waits under profile_aside_path
};

// Reads the whole file and, with remove, takes it from its place (it waits aside until
// restore or discard). Only a failed move is an error: the file then stays where it was.
Result<ProfileBackup> backup_and_remove_profile(const std::filesystem::path& path, bool remove);
// The old document back in its place, byte for byte, over whatever the failed install left.
void restore_profile_backup(const ProfileBackup& backup);
// The new document installed: the kept one goes.
void discard_profile_backup(const ProfileBackup& backup);

// {"loader", "before", "after"}: the row's loader reinstalled. Refused while its game runs
// ("Обновление загрузчика") and while another update of the row runs; "В этой сборке нет
// загрузчика модов" for an instance without one.
Result<nlohmann::ordered_json> instance_loader_upgrade(AppHandle& app, std::string_view row_id);

}  // namespace vorn
