#pragma once
// The NeoForge flow of the install pipeline ("1.21.1-neoforge"): the official base version, the
// NeoForge build for the game version from the Maven metadata (or the installed one when the
// list cannot be had), the installer's own version document and, when the patched client is
// missing, an installer run in the version's home. The head runs the common tail afterwards.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// Answers the version document (versions/<id>/<id>.json) for the tail. With a wanted build
// (a modpack's), that build is installed unless the installed one serves it.
Result<std::filesystem::path> install_neoforge_profile(
    const VersionRoad& road, const core::http::Client& client, std::string_view version_id,
    std::string_view base_version, const std::optional<std::string>& wanted_build = std::nullopt);

// The JSON value of an installer entry ("version.json", "install_profile.json").
Result<nlohmann::json> read_installer_json_entry(const std::filesystem::path& installer,
                                                 std::string_view entry);

// The base version's document and jar copied into home/versions/<base>/ for the installer
// (skipped when already there with the same size).
Result<void> prepare_neoforge_installer_inputs(const std::filesystem::path& game_folder,
                                               std::string_view base_version,
                                               const std::filesystem::path& version_home);

// The build recorded in a version document ("--fml.neoForgeVersion" in arguments.game).
std::optional<std::string> neoforge_installed_build(const nlohmann::json& document);

// The build to install among the listed ones for a game version: stable before unstable, then
// by numbers, then by text; none when no listed build belongs to the game version.
std::optional<std::string> choose_neoforge_build(const std::vector<std::string>& listed,
                                                 std::string_view base_version);

// The patched client jar named by install_profile.json's data.PATCHED.client, under libraries.
Result<std::filesystem::path> neoforge_patched_client(const nlohmann::json& install_profile,
                                                      const std::filesystem::path& libraries);

}  // namespace vorn
