/*
 * Holds the player's choices as one plain value with a load and save pair: to change one setting,
 * load the struct, edit the field and save the whole of it.
 */
#pragma once
// The launcher-wide settings of the player, stored as settings/config.properties.
// There is no copy in memory: every reader loads the file anew.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace vorn {

struct HomePersist {
  std::vector<std::string> nicks;
  std::optional<std::string> selected_nick;
  std::optional<std::string> selected_version_id;
  std::optional<std::string> minecraft_directory;
  // A flag of its own, apart from the path below, so a path can stay stored while the flag is off.
  bool use_custom_java = false;
  std::optional<std::string> custom_java_executable;
  std::optional<std::string> java_vendor;
  bool discord_rich_presence_disabled = false;
  bool discord_show_launcher_version = true;
  bool discord_show_launcher_nick = true;
  bool discord_show_playing_version = true;
  bool discord_show_playing_nick = true;
  bool discord_show_modloader_icons = true;
  bool versions_show_releases_only = false;
  bool versions_hide_mod_loaders = false;
  // None means no value is stored, which stays distinct from a stored 0.
  std::optional<std::uint32_t> memory_mb;
  std::optional<std::string> selected_account;
  bool close_to_tray = false;
  bool hide_while_gaming = false;
  bool gpu_high_performance = true;
  bool java_auto_update = true;
};

Result<HomePersist> load_launcher_settings();
// Takes every field at once; a freshly built HomePersist would carry defaults for whatever the
// caller did not set.
Result<void> save_launcher_settings(const HomePersist& settings);

}  // namespace vorn
