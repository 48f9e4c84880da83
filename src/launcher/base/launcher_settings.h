#pragma once
// The launcher-wide settings of the player, stored as settings/config.properties.
// There is no copy in memory: every reader loads the file anew.
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"
#include "core/result.h"

namespace vorn {

struct HomePersist {
  std::vector<std::string> nicks;
  std::optional<std::string> selected_nick;
  std::optional<std::string> selected_version_id;
  std::optional<std::string> minecraft_directory;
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
  std::optional<std::uint32_t> memory_mb;
  std::optional<std::string> selected_account;
  bool close_to_tray = false;
  bool hide_while_gaming = false;
  bool gpu_high_performance = true;
  bool java_auto_update = true;
};

Result<HomePersist> load_launcher_settings();
Result<void> save_launcher_settings(const HomePersist& settings);

// Held around every load-modify-save of the settings (home_save, the game-folder move, the
// sign-ins), by the threads of this launcher and by other launcher processes alike, so that
// one writer never undoes another's change. Recursive: load and save take it themselves.
core::RecordMutex& launcher_settings_mutex();

// The command surface's JSON form: every key in declared order, the absent selected texts as
// null, minecraftDirectory, customJavaExecutable, javaVendor and memoryMb left out when absent.
nlohmann::ordered_json home_persist_to_json(const HomePersist& settings);
// Reads a state object: nicks required, booleans true/false when present, texts string or
// null, memoryMb 0..4294967295 or null; other keys ignored. The error is the inner argument text.
Result<HomePersist> home_persist_from_json(const nlohmann::json& state);

// The text of config.properties for a record (sorted lines, final line feed).
std::string settings_properties_text(const HomePersist& settings);
// A record from config.properties text (without the default nick).
HomePersist parse_settings_properties(std::string_view text);

std::string escape_property_value(std::string_view value);
// A random nick of two capitalised words, normalised to 3..16 ASCII letters.
std::string random_nick_candidate();
std::string normalize_nick(std::string_view candidate);
// Appends a nick and selects it when the record has none.
void generate_default_nick(HomePersist& settings);

}  // namespace vorn
