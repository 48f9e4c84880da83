#pragma once
// Fabric and Quilt versions ("1.21-fabric", "1.21-quilt"): the official base version first,
// then the loader's profile as its meta service serves it (it names the base in inheritsFrom)
// and a copy of the base client jar. Each flow answers the profile's path for the pipeline's
// common tail; a version whose profile and jar are present keeps them.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "launcher/versions/version_road.h"

namespace vorn {

// The id ends with "-fabric"; the loader is the first of the meta service's list, or the
// wanted build (see loader_build_serves).
Result<std::filesystem::path> install_fabric_profile(
    const VersionRoad& road, std::string_view version_id,
    const std::optional<std::string>& wanted_loader = std::nullopt);

// The id ends with "-quilt"; the base must be a game version Quilt lists, the loader is
// chosen by pick_quilt_loader, or is the wanted build.
Result<std::filesystem::path> install_quilt_profile(
    const VersionRoad& road, std::string_view version_id,
    const std::optional<std::string>& wanted_loader = std::nullopt);

// A loader version from a meta service goes into a request path: one plain segment only.
bool is_safe_loader_version(std::string_view text);

// Whether the installed loader build can stay for a caller that wants `wanted` (a modpack
// names the build it was made with): yes without a wish, or when the installed build is the
// same or newer, since the other instances of the version may already rely on it.
bool loader_build_serves(const std::optional<std::string>& installed,
                         const std::optional<std::string>& wanted);

}  // namespace vorn
