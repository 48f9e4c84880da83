#pragma once
// Putting catalogue projects into an instance: the version chosen for the instance (or the one
// the player picked), its primary file downloaded and verified, every required dependency of a
// mod followed to any depth, each project recorded as it lands; the data pack road, as a mod
// or into one world; and which installed mods need which projects.
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"
#include "launcher/instances/content.h"

namespace vorn {

// The installed project ids, requested one first, in install order. Progress on the bus
// (phase "content": "progress.downloadingName" per project, then the done report).
Result<std::vector<std::string>> install_project_version(
    AppHandle& app, std::string_view row_id, std::string_view project_type,
    std::string_view project_id, const std::optional<std::string>& version_id);

// The command (its arguments trimmed, a blank version as none): a mod refused while the
// instance's game runs, a failure reported as "progress.contentFailed".
Result<std::vector<std::string>> content_install(AppHandle& app, std::string_view row_id,
                                                 std::string_view project_id,
                                                 std::string_view project_type,
                                                 const std::optional<std::string>& version_id);

// The crash doctor's install of a missing mod: none when the catalogue has no such project or
// it is not a mod, else the project installed (with its required dependencies) by its id.
Result<std::optional<std::string>> install_missing_mod(AppHandle& app, std::string_view row_id,
                                                       std::string_view project);

// The catalogue's version for the instance: the first "release" of the project's versions for
// the game version (and loaders), else the first. "Нет подходящей версии для Minecraft <gv>";
// a mod for an instance without a loader fails before any request.
Result<nlohmann::json> choose_project_version(const core::http::Client& client,
                                              std::string_view project_id,
                                              const VersionLoader& target,
                                              std::string_view project_type);

// One element of a version's "files" fetched, verified and moved to the target path.
Result<void> download_version_file(const core::http::Client& client, const nlohmann::json& file,
                                   const std::filesystem::path& target);

// The worlds of an instance: folders in "saves" that hold a regular level.dat, sorted by their
// lower-case names.
std::vector<std::string> list_instance_worlds(const std::filesystem::path& game_dir);

// {"mode":"mod"}, {"mode":"world","worlds":[...]} or {"mode":"unavailable","reason":...}.
Result<nlohmann::ordered_json> datapack_plan(std::string_view row_id, std::string_view project_id);

// Without a world (or an empty one): the project as a mod. With one: its data pack version
// into saves/<world>/datapacks, recorded ("Такого мира нет в этой сборке" for another name).
// The file goes in through a temporary name and never over another file of that name that
// is not this project's own. Any failure is reported as "progress.datapackFailed".
Result<std::vector<std::string>> datapack_install(AppHandle& app, std::string_view row_id,
                                                  std::string_view project_id,
                                                  const std::optional<std::string>& world);

// Version id -> the projects it requires, asked 80 ids at a time; a chunk whose request failed
// leaves its ids out (they are asked again next time). Never fails.
std::map<std::string, std::vector<std::string>> fetch_version_requirements(
    const std::vector<std::string>& version_ids);

// The dependency links of the mods the launcher installed whose files are still there:
// [{"projectId", "file", "requires", "dependency"}]. Entries without "requires" are completed
// from the catalogue first and the record written back; catalogue failures never fail it.
Result<nlohmann::ordered_json> instance_mod_links(std::string_view row_id);

}  // namespace vorn
