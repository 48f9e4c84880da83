#pragma once
// Modpacks from the Modrinth catalogue: one version of a pack installed as a new instance (the
// game version with the pack's loader, the listed files, the overrides, the player's controls
// and .vorn/modpack.json saying where it came from), the list of a pack's versions, and the
// project icons filled in for instances made from packs.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/http.h"
#include "core/result.h"

namespace vorn {

struct ModpackInstallResult {
  std::string row_id;
  std::string label;
  std::string version_id;  // the game version id the copy runs
  // Asset objects of that version the server did not give (the game starts without them).
  std::uint32_t skipped_assets = 0;
};
nlohmann::ordered_json to_json(const ModpackInstallResult& result);

// The command's work (its arguments come trimmed, a blank version as none): installs, and
// reports a failure as "progress.modpackFailed" before answering it.
Result<ModpackInstallResult> modpack_install(AppHandle& app, const std::string& project_id,
                                             const std::string& title,
                                             const std::optional<std::string>& version_id);

// The install itself (arguments already trimmed; an empty version id means "choose"). Nothing
// is written before every path, address and hash of the pack has been checked, and an install
// that fails or is cancelled (minecraft_operation_cancel) once its copy exists removes the copy
// again; the game version stays installed.
Result<ModpackInstallResult> install_modpack(AppHandle& app, const std::string& project_id,
                                             const std::string& title,
                                             const std::optional<std::string>& version_id);

// The project's icon address when it is https; none for any failure.
std::optional<std::string> fetch_project_icon_url(const core::http::Client& client,
                                                  std::string_view project_id);

// [{id, name, versionNumber, versionType, gameVersions, loaders, published}] in the
// catalogue's order; versions without an id are left out.
Result<nlohmann::ordered_json> modpack_versions(std::string_view project_id);

// Gives copies made from a pack (with .vorn/modpack.json) and without an icon their project's
// icon, saving the library once per icon found; answers how many were found.
Result<std::uint32_t> instances_backfill_icons();

}  // namespace vorn
