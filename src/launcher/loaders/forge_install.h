#pragma once
// The Forge flow of the install pipeline ("1.20.1-forge"): the official base version, the Forge
// version from the promotions, then either the installed profile (when it still works) or a
// new one from the maker's catalogue, the Forge Maven repository or the installer itself; the
// installer runs only when the patched client is still missing. The pipeline's head runs the
// common tail afterwards on the profile this answers.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/http.h"
#include "core/result.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// The client is the install's own (600 s), shared by every request and the installer steps.
// Answers the Forge profile file (versions/<id>/<id>.json). With a wanted Forge build (a
// modpack's, "47.2.0"), that build is installed unless the installed one serves it.
Result<std::filesystem::path> install_forge_profile(
    const VersionRoad& road, const core::http::Client& client, std::string_view version_id,
    const std::optional<std::string>& wanted_build = std::nullopt);

}  // namespace vorn
