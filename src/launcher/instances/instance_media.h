#pragma once
// One instance's files as the instance view shows them: screenshots, worlds, a plain browser
// over the game folder, and the mod files of "mods" (".jar" on, ".jar.disabled" off). Every
// path is reached through safe_instance_path, so it stays inside the instance's game folder.
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vorn {

// modified: whole Unix seconds of the last write; none before 1970.
struct ScreenshotEntry {
  std::string name;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
};
struct WorldEntry {
  std::string folder;
  bool has_icon = false;
  std::optional<std::int64_t> modified;  // of its level.dat
};
struct BrowseEntry {
  std::string name;
  bool is_dir = false;     // a folder that is not a link
  std::uint64_t size = 0;  // regular files only
  std::optional<std::int64_t> modified;
};
struct ModFileEntry {
  std::string file;  // the name in "mods"
  std::string name;  // without a trailing ".disabled", then ".jar" (lower-case forms only)
  bool enabled = false;
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
};

nlohmann::ordered_json to_json(const ScreenshotEntry& e);
nlohmann::ordered_json to_json(const WorldEntry& e);
nlohmann::ordered_json to_json(const BrowseEntry& e);
nlohmann::ordered_json to_json(const ModFileEntry& e);

// The name itself; "Некорректное имя файла" when empty, "." or "..", or with "/", "\" or ":".
Result<std::string> check_bare_file_name(std::string_view name);

// The commands' work, their row ids, names and paths as the command trimmed them.
Result<std::vector<ScreenshotEntry>> instance_screenshots(std::string_view row_id);
Result<std::vector<WorldEntry>> instance_worlds(std::string_view row_id);
Result<void> instance_screenshot_delete(std::string_view row_id, std::string_view name);

// Folders first, then names by their full lower-case form, then by their bytes.
bool compare_browse_entries(const BrowseEntry& a, const BrowseEntry& b);
Result<std::vector<BrowseEntry>> instances_browse_list(std::string_view row_id,
                                                       const std::optional<std::string>& relative);
// A data file (19 extensions) opens with its program; anything else is shown selected in the
// file manager. Never runs what it opens.
Result<void> instances_browse_open(std::string_view row_id, std::string_view relative);
// Opens the folder (a file's own folder), creating it when missing.
Result<void> instances_browse_reveal(std::string_view row_id,
                                     const std::optional<std::string>& relative);

Result<std::vector<ModFileEntry>> instance_mods(std::string_view row_id);
// Renames between the two forms without ever replacing a file ("Такой файл уже есть"); answers
// the name afterwards. Refused while the instance's game runs.
Result<std::string> instance_mod_set_enabled(std::string_view row_id, std::string_view file,
                                             bool enabled);
// Deletes the named mods and forgets their installed-content entries; the record is written
// on every call that gets that far. The first refused name or failed delete is the answer.
Result<void> instance_mods_remove(std::string_view row_id, const std::vector<std::string>& files);

// True when "mods" holds an entry (file or folder) named *.jar or *.jar.disabled, any case.
bool instance_has_mods(const std::filesystem::path& game_dir);

}  // namespace vorn
