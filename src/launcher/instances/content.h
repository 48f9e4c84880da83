#pragma once
// The record of catalogue projects the launcher installed into an instance: .vorn/content.json
// in the instance's game folder, {"projects": {project id: InstalledEntry}}, and the rule that
// finds an installed file on disk in its enabled or disabled (".disabled") form.
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/file_lock.h"
#include "core/result.h"

namespace vorn {

struct InstalledEntry {
  std::string version_id;
  std::string file_name;  // without ".disabled"
  std::string folder;     // relative to the game folder, "/"-joined ("mods", "saves/W/datapacks")
  bool dependency = false;
  std::optional<std::vector<std::string>> requires_ids;  // absent: not recorded
  std::optional<std::string> game_version;
  std::optional<std::string> loader;
};

using InstalledContent = std::map<std::string, InstalledEntry>;

// The map of content.json; a missing, unreadable or malformed file gives an empty map.
InstalledContent load_installed_content(const std::filesystem::path& game_dir);

// The same, telling a file that exists but could not be read (broken, with the reason) from
// a missing one, so a writer can keep it aside instead of replacing it by an empty record.
struct InstalledContentRead {
  InstalledContent projects;
  bool broken = false;
  std::string fault;
};
InstalledContentRead read_installed_content(const std::filesystem::path& game_dir);

// Writes the whole map (creating .vorn); the I/O error's text on failure.
Result<void> save_installed_content(const std::filesystem::path& game_dir,
                                    const InstalledContent& projects);
// A writer's start: the record as read, with a broken file set aside first (its text when
// that fails; nothing may then be written).
Result<InstalledContent> load_installed_content_for_change(const std::filesystem::path& game_dir);

// Held around a load, change and save of an instance's record: jobs of this launcher and of
// other launcher processes take turns. Not recursive: a holder calls no change_* below.
Result<core::KeyLock> lock_installed_content(const std::filesystem::path& game_dir);

// One load, change and save of an instance's record under its lock, so two jobs on one
// instance (in one launcher or two) never drop each other's entries. change answers whether it
// changed the map; nothing is written otherwise. A broken file is set aside before the first write.
Result<void> change_installed_content(const std::filesystem::path& game_dir,
                                      const std::function<bool(InstalledContent&)>& change);

std::filesystem::path installed_content_path(const std::filesystem::path& game_dir);
// The JSON text of a map (indented, keys in their fixed order).
std::string installed_content_text(const InstalledContent& projects);
// Reads content.json text; none for any fault.
std::optional<InstalledContent> parse_installed_content(std::string_view text);

// The file of the entry on disk: the enabled path when it is a regular file, else the disabled
// one when that is, else none. An entry whose folder or name would leave the game folder has
// no file.
std::optional<std::filesystem::path> resolve_content_file(const std::filesystem::path& game_dir,
                                                          const InstalledEntry& entry);
// The entry's enabled path, whether or not it exists; none when it would leave the game folder.
std::optional<std::filesystem::path> content_entry_path(const std::filesystem::path& game_dir,
                                                        const InstalledEntry& entry);
std::filesystem::path disabled_content_path(const std::filesystem::path& game_dir,
                                            const InstalledEntry& entry);

// The game version and loader word an instance's version id carries: "-neoforge", "-fabric",
// "-quilt", "-forge" are tested in this order.
struct VersionLoader {
  std::string game_version;
  std::optional<std::string> loader;
};
VersionLoader strip_loader_suffix(std::string_view version_id);

// The content folder of a catalogue project type: "mods", "resourcepacks", "shaderpacks"; any
// other type fails with "Такой тип пока не ставится: <type>".
Result<std::string> content_folder_for_type(std::string_view project_type);

// Whether an installed project still fits the instance.
bool content_matches_instance(const InstalledEntry& entry, const VersionLoader& instance);

}  // namespace vorn
